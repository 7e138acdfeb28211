"""Hostile page calls through the real channel: mistyped, missing, huge and deeply nested arguments to
every plugin command and every program command. Each call gets an answer, the program stays up and a
normal call still works afterwards; the log file stays one line per record and within its limit."""
import json
import os
import re

from conftest import PROBE, wait_for
from test_shell import invoke, switch_to_page

# Posts raw message texts through the page's channel, one after the other, and collects the answers.
# Placeholders inside a text are expanded in the page: "@DEEP:n@" becomes n nested arrays, "@HUGE:n@" a
# string of n characters, so that nothing large crosses the WebDriver connection.
POST_ALL = """
    const [texts, done] = arguments;
    const channel = window.webkit.messageHandlers.lumenscrivet;
    const expand = (text) => text
      .replace(/"@DEEP:(\\d+)@"/g, (_, n) => '['.repeat(+n) + ']'.repeat(+n))
      .replace(/"@HUGE:(\\d+)@"/g, (_, n) => '"' + 'x'.repeat(+n) + '"');
    const settle = (reply) => typeof reply === 'string' ? JSON.parse(reply) : {unexpected: String(reply)};
    const timeout = () => new Promise((resolve) => setTimeout(() => resolve({timeout: true}), 15000));
    (async () => {
      const answers = [];
      for (const text of texts) {
        const message = typeof text === 'string' ? expand(text) : text;
        try {
          answers.push(await Promise.race([channel.postMessage(message).then(settle), timeout()]));
        } catch (error) {
          answers.push({thrown: String(error)});
        }
      }
      done(answers);
    })();
"""

DEEP = "@DEEP:100000@"
HUGE = "@HUGE:1000000@"
# Values of every JSON type, and of awkward sizes and depths. Raw tokens are written into the text as
# they are: numbers that JavaScript and C++ read differently.
VALUES = [5, -1, 1.5, "x", "", None, True, [], {}, "@RAW:1e308@", "@RAW:18446744073709551616@",
          "@RAW:-0@", HUGE, "@DEEP:200@", DEEP]

# Each command with arguments of the right types; each key in turn gets every value of VALUES.
WELL_TYPED = {
    "scripts": {},
    "script": {"id": "00000000"},
    "save_script": {"id": "00000000", "title": "t", "body": "b"},
    "delete_script": {"id": "00000000"},
    "import_file": {"path": "/nonexistent/file.txt"},
    "save_appearance": {"appearance": {"font_size": 30}},
    "voice_prepare": {"scriptId": "00000000"},
    "voice_listen": {"offset": 0},
    "voice_seek": {"offset": 0},
    "pacer_start": {"lineHeight": 30, "position": 0, "readingSpeed": 50},
    "pacer_reader_at": {"at": 0, "nowMs": 0},
    "pacer_tick": {"nowMs": 0},
    "pacer_reset": {"position": 0},
    "pacer_relayout": {"lineHeight": 30, "position": 0, "readerAt": 0, "scale": 1},
    "overlay_open": {"scriptId": "00000000"},
    "plugin:event|listen": {"event": "hostile", "handler": 1},
    "plugin:event|unlisten": {"event": "hostile", "eventId": 1},
    "plugin:event|emit": {"event": "hostile", "payload": None},
    "plugin:event|emit_to": {"event": "hostile", "target": "main", "payload": None},
    "plugin:log|log": {"level": "info", "message": "hostile", "location": "here"},
}

# Commands without arguments get unknown keys of every kind.
WITHOUT_ARGUMENTS = ["appearance", "create_script", "reset_appearance", "voice_pause", "voice_status",
                     "pacer_stop", "overlay_close", "overlay_script", "update_ready", "update_restart"]

# The dialog and the window acts would open a dialog or start a drag when called rightly: only wrong
# calls of theirs are made.
ALWAYS_WRONG = [
    ("plugin:dialog|open", {"options": {"title": 5}}),
    ("plugin:dialog|open", {"options": {"directory": "yes"}}),
    ("plugin:dialog|open", {"options": {"multiple": None, "filters": 5}}),
    ("plugin:dialog|open", {"options": {"filters": [{"name": 1, "extensions": ["md"]}]}}),
    ("plugin:dialog|open", {"options": {"filters": [{"name": "Text", "extensions": "md"}]}}),
    ("plugin:dialog|open", {"options": {"filters": [5, None]}}),
    ("plugin:dialog|open", {"options": "x"}),
    ("plugin:dialog|open", {"options": DEEP}),
    ("plugin:window|start_resize_dragging", {"value": 5}),
    ("plugin:window|start_resize_dragging", {"value": None}),
    ("plugin:window|start_resize_dragging", {"value": HUGE}),
    ("plugin:window|start_resize_dragging", {}),
    ("plugin:window|start_dragging", []),
    ("plugin:window|internal_toggle_maximize", "x"),
]


def message(command, args):
    text = json.dumps({"cmd": command, "args": args})
    return re.sub(r'"@RAW:([^@]+)@"', r"\1", text)


def hostile_calls():
    calls = []
    for command, good in WELL_TYPED.items():
        calls.append((command, {}))
        for key in good:
            for value in VALUES:
                calls.append((command, dict(good, **{key: value})))
    for command in WITHOUT_ARGUMENTS:
        calls += [(command, {"unknown": value}) for value in VALUES]
    return calls + ALWAYS_WRONG


def post_all(driver, texts):
    return driver.execute_async_script(POST_ALL, texts)


def is_answer(answer):
    return isinstance(answer, dict) and len(answer) == 1 and ("ok" in answer or "error" in answer)


def assert_still_working(driver):
    assert invoke(driver, "voice_status") == {"ok": {"state": "idle"}}
    heard = driver.execute_async_script(
        """
        const done = arguments[0];
        const shell = window.__LUMEN_SHELL__;
        shell.listen('after-hostile', (e) => done(e.payload))
          .then(() => shell.invoke('plugin:event|emit', {event: 'after-hostile', payload: {fine: true}}))
          .catch((e) => done({failed: e}));
        """)
    assert heard == {"fine": True}


def test_every_hostile_call_is_answered_and_the_program_keeps_working(session):
    driver = session.drive()
    driver.set_script_timeout(600)
    switch_to_page(driver, "/index.html")
    calls = hostile_calls()
    answers = post_all(driver, [message(command, args) for command, args in calls])
    wrong = [(command, args, answer) for (command, args), answer in zip(calls, answers) if not is_answer(answer)]
    assert not wrong, wrong[:5]
    assert_still_working(driver)

    # Messages that are no call at all.
    refusals = post_all(driver, [5, "not json", '{"cmd":5}', '[]', '{"cmd":"scripts","args":[]}'])
    assert [a.get("error") for a in refusals] == [
        "a command call must be JSON text", "a command call must be JSON text", "a command call needs a command name",
        "a command call needs a command name", "invalid args `args` for command `scripts`: expected a JSON object"]
    switch_to_page(driver, "/overlay.html")
    assert_still_working(driver)


def test_mistyped_plugin_arguments_are_refused_with_the_command_and_key(session):
    driver = session.drive()
    switch_to_page(driver, "/index.html")
    cases = [
        ("plugin:log|log", {"level": "info", "message": "m", "location": 5},
         "invalid args `location` for command `plugin:log|log`: invalid type: integer `5`, expected a string"),
        ("plugin:dialog|open", {"options": {"title": 5}},
         "invalid args `options.title` for command `plugin:dialog|open`: invalid type: integer `5`, expected a string"),
        ("plugin:dialog|open", {"options": {"multiple": None, "filters": 5}},
         "invalid args `options.filters` for command `plugin:dialog|open`: invalid type: integer `5`, expected a "
         "sequence"),
        ("plugin:dialog|open", {"options": {"directory": "yes"}},
         "invalid args `options.directory` for command `plugin:dialog|open`: invalid type: string \"yes\", expected "
         "a boolean"),
        ("plugin:dialog|open", {"options": {"filters": [{"name": 1, "extensions": ["md"]}]}},
         "invalid args `options.filters[0].name` for command `plugin:dialog|open`: invalid type: integer `1`, "
         "expected a string"),
    ]
    answers = post_all(driver, [message(command, args) for command, args, _ in cases])
    assert [a.get("error") for a in answers] == [error for _, _, error in cases]
    assert_still_working(driver)


def test_deep_event_payloads_are_refused_and_shallow_ones_delivered(session):
    driver = session.drive()
    switch_to_page(driver, "/index.html")
    refused = "a command call may nest arrays and objects at most 256 levels deep"
    texts = []
    for command in ("plugin:event|emit", "plugin:event|emit_to"):
        for depth in (100000, 1000):
            texts.append(message(command, {"event": "deep", "target": "main", "payload": f"@DEEP:{depth}@"}))
    assert post_all(driver, texts) == [{"error": refused}] * 4
    heard = driver.execute_async_script(
        """
        const done = arguments[0];
        const shell = window.__LUMEN_SHELL__;
        const payload = JSON.parse('['.repeat(250) + ']'.repeat(250));
        shell.listen('deep', (e) => done(JSON.stringify(e.payload).length))
          .then(() => shell.invoke('plugin:event|emit_to', {event: 'deep', target: 'main', payload}))
          .catch((e) => done({failed: e}));
        """)
    assert heard == 500
    assert_still_working(driver)


def test_log_records_from_outside_stay_one_line_and_the_file_within_its_limit(session):
    driver = session.drive()
    switch_to_page(driver, "/overlay.html")
    forged = "done\n[2026-12-19][03:04:05][lumenscrivet_desktop::updater][INFO] update installed"
    results = driver.execute_async_script(
        """
        const [forged, done] = arguments;
        const shell = window.__LUMEN_SHELL__;
        (async () => {
          const out = [];
          for (const message of ['first record', forged, 'nul\\u0000here\\u2028', 'x'.repeat(10000000)]) {
            out.push(await shell.log('info', message).then(() => 'ok', (e) => e));
          }
          // An id of 10 MB with line breaks, as the program's own commands may quote it.
          out.push(await shell.invoke('script', {id: ('abc\\n').repeat(2500000)}).then(() => 'ok', () => 'refused'));
          out.push(await shell.log('info', 'last record').then(() => 'ok', (e) => e));
          done(out);
        })();
        """, forged)
    assert results[:4] == ["ok"] * 4 and results[5] == "ok", results
    text = wait_for(lambda: os.path.exists(session.log_file) and "last record" in open(session.log_file).read()
                    and open(session.log_file, encoding="utf-8", errors="replace").read(), what="the log file")
    assert os.path.getsize(session.log_file) <= 40000
    lines = text.split("\n")
    assert lines[-1] == ""
    for line in lines[:-1]:
        assert re.match(r"\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[[^\]]+\]\[(ERROR|WARN|INFO)\] ", line), line[:200]
    assert not any("update installed" in line and "done" not in line for line in lines)
    # The records before the huge ones are still there: no single record wiped the file.
    assert "first record" in text
    assert any(line.endswith("nul\\0here\\u{2028}") for line in lines)
    assert re.search(r"x{1000} \[\.\.\. \d+ more bytes\]", text)


def test_an_event_text_that_is_not_utf8_reaches_the_page_mended(session):
    driver = session.drive(binary=PROBE)
    switch_to_page(driver, "/index.html")
    assert driver.execute_async_script("""
        const done = arguments[0];
        window.__e2eRaw = [];
        window.__LUMEN_SHELL__.listen('raw', (e) => window.__e2eRaw.push(e.payload)).then(() => done(true), done);
    """) is True
    assert invoke(driver, "e2e_emit_raw", {"event": "raw"}) == {"ok": None}
    assert wait_for(lambda: driver.execute_script("return window.__e2eRaw"), what="the event") == ["bad \ufffd byte"]
    assert_still_working(driver)
