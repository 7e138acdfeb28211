"""The program's own commands through the real channel: library, appearance, voice and updater."""
import json
import os

from test_shell import invoke, switch_to_page

COLLECT_CHANGED = """
    const done = arguments[0];
    window.__e2eChanged = [];
    window.__LUMEN_SHELL__.listen('changed', (e) => window.__e2eChanged.push(e.payload))
      .then(() => done(true), (e) => done(e));
"""


def changed_seen(driver):
    return driver.execute_script("return window.__e2eChanged")


def test_library_commands_store_files_and_tell_every_window(session, tmp_path):
    driver = session.drive()
    switch_to_page(driver, "/overlay.html")
    assert driver.execute_async_script(COLLECT_CHANGED) is True
    switch_to_page(driver, "/index.html")
    assert driver.execute_async_script(COLLECT_CHANGED) is True

    assert invoke(driver, "scripts") == {"ok": []}
    # The page learns of the change no later than it gets the answer.
    created = driver.execute_async_script(
        """
        const done = arguments[0];
        window.__LUMEN_SHELL__.invoke('create_script', {}).then(
          (view) => done({view, keys: Object.keys(view), seen: window.__e2eChanged.length}),
          (e) => done({error: e}));
        """)
    view = created["view"]
    assert created["seen"] == 1
    assert created["keys"] == ["id", "title", "body", "updated_ms", "display_title", "word_count"]
    path = os.path.join(session.data_dir, "scripts", view["id"] + ".json")
    with open(path, "rb") as f:
        stored = f.read()
    assert stored == (b'{\n  "id": "' + view["id"].encode() + b'",\n  "title": "",\n  "body": "",\n'
                      b'  "updated_ms": ' + str(view["updated_ms"]).encode() + b"\n}")

    source = tmp_path / "Keynote.final.txt"
    source.write_bytes(b"\n  Opening line\nsecond line\n")
    imported = invoke(driver, "import_file", {"path": str(source)})["ok"]
    assert imported["title"] == "Keynote.final"
    assert imported["word_count"] == 4
    assert invoke(driver, "import_file", {"path": str(tmp_path)}) == {"error": "Couldn't read that file."}
    assert invoke(driver, "script", {"id": "../x"}) == {"error": "Something went wrong."}
    assert invoke(driver, "save_script", {"id": view["id"], "title": "t"})["error"].find("body") >= 0

    stored_appearance = invoke(driver, "save_appearance", {"appearance": {"font_size": 500}})["ok"]
    assert stored_appearance["font_size"] == 120
    assert invoke(driver, "appearance") == {"ok": stored_appearance}

    assert changed_seen(driver) == [["scripts"], ["scripts"], ["appearance"]]
    switch_to_page(driver, "/overlay.html")
    assert changed_seen(driver) == [["scripts"], ["scripts"], ["appearance"]]


def test_voice_update_and_pacer_commands_answer(session):
    driver = session.drive()
    switch_to_page(driver, "/overlay.html")
    assert invoke(driver, "voice_status") == {"ok": {"state": "idle"}}
    assert invoke(driver, "update_ready") == {"ok": None}
    assert invoke(driver, "voice_seek", {"offset": 3}) == {"ok": 0}
    assert invoke(driver, "voice_listen", {"offset": 0}) == {"error": "Voice tracking isn't available."}
    assert invoke(driver, "update_restart") == {"error": "No update is waiting."}
    assert invoke(driver, "pacer_start", {"lineHeight": 1, "position": 0, "readingSpeed": 0}) == {"ok": None}

    # The program folder of a test build has no speech model: preparing fails and says so.
    created = invoke(driver, "create_script")["ok"]
    statuses = driver.execute_async_script(
        """
        const [id, done] = arguments;
        const shell = window.__LUMEN_SHELL__;
        const got = [];
        shell.listen('voice', (e) => got.push(e.payload)).then(() =>
          shell.invoke('voice_prepare', {scriptId: id}).then(
            (v) => done({answer: v, got}), (e) => done({error: e, got})));
        """, created["id"])
    assert statuses == {
        "error": "Voice tracking isn't available.",
        "got": [{"state": "loading"}, {"state": "failed", "message": "Voice tracking isn't available."}],
    }
    assert invoke(driver, "voice_status") == {
        "ok": {"state": "failed", "message": "Voice tracking isn't available."}}
