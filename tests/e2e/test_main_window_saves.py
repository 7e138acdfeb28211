"""What the user typed is what the main window shows and stores: an editor left within the autosave
delay and opened again shows the last edit, a key typed then keeps it, typing that goes on without a
pause is stored as it goes, neither the library's first load nor a long script loading makes the
greeting say the library is empty, and a refused save is shown while the text stays."""
import json
import os
import signal
import subprocess

import pytest

from conftest import PROBE, wait_for
from main_window_page import open_main, seed_scripts, stored_scripts
from test_exit_paths import program_pid
from test_shell import invoke

KEYNOTE = ("0f8fad5b-d9cb-469f-a165-70867728950e", "Keynote", "Good morning and welcome to the show", 3000)
TOAST = ("7c9e6679-7425-40de-944b-e07fc1f90ae7", "Wedding toast", "Raise your glasses", 2000)
NO_SCRIPTS_YET = "No scripts yet. Write one or import a text file."

# Notes, in the page, when the last key went in and when the last press came, by the page's clock, and
# what the focused field held at that press.
WATCH_INPUT = """
window.__lastInput = 0; window.__lastPress = 0; window.__heldAtPress = null;
addEventListener('input', () => { __lastInput = performance.now(); }, true);
addEventListener('mousedown', () => {
  __lastPress = performance.now();
  __heldAtPress = document.activeElement ? document.activeElement.value : null;
}, true);
"""


def main_window(session):
    (window,) = wait_for(session.visible_windows, what="the main window")
    return window


def centre(driver, script, *args):
    """The centre of the element the script returns, in the window's own coordinates."""
    return driver.execute_script(
        f"const e = (() => {{ {script} }})(); if (!e) return null;"
        "const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
        *args)


def row_centre(driver, title):
    return wait_for(lambda: centre(driver, "return [...document.querySelectorAll('nav button')].find("
                                           "(b) => b.querySelector('span').textContent === arguments[0]);", title),
                    what=f"the row {title!r}")


FIELD = {"title": "return document.querySelector('input[aria-label=Title]');",
         "body": "return document.querySelector('textarea');"}
NEW_BUTTON = "return document.querySelector('aside button[aria-label=\"Write a new script\"]');"


def editor(driver):
    """The highlighted row's title and the editor's two fields, read in one step; None while no editor shows."""
    return driver.execute_script(
        """
        const t = document.querySelector('input[aria-label=Title]');
        if (!t) return null;
        const row = document.querySelector('nav button[aria-current=true] span');
        return [row ? row.textContent : null, t.value, document.querySelector('textarea').value];
        """)


def click_to_end(session, driver, field):
    """Clicks into the field and goes to its end, through the X server."""
    x, y = centre(driver, FIELD[field])
    window = str(main_window(session))
    session.x("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
    wait_for(lambda: driver.execute_script(f"return document.activeElement === (() => {{ {FIELD[field]} }})()"),
             what="the field to take the focus")
    session.x("xdotool", "key", "ctrl+End")


def type_at_end(session, driver, field, text, then=()):
    """Clicks into the field, goes to its end and types, through the X server; `then` (a press
    elsewhere) follows right after the last key. WebKit hands a key to the page only once the page has
    answered the one before, while a press goes by a queue of its own, so on a busy machine a press
    sent behind a run of keys can reach the page first. So the keys but the last are waited for in the
    field, and the press follows the last key alone."""
    click_to_end(session, driver, field)
    before = driver.execute_script(FIELD[field].replace(";", ".value;"))
    if len(text) > 1:
        session.x("xdotool", "type", "--delay", "12", text[:-1])
        wait_for(lambda: driver.execute_script(FIELD[field].replace(";", ".value;")) == before + text[:-1],
                 what="the keys in the field")
    session.x("xdotool", "type", text[-1:])
    if then:
        session.x("xdotool", *then)


def press_at(session, point):
    return ["mousemove", "--window", str(main_window(session)), str(point[0]), str(point[1]), "click", "1"]


def quick(driver):
    """Milliseconds between the last key and the press that followed it, as the page saw them."""
    return driver.execute_script("return __lastPress - __lastInput")


def held_at_press(driver):
    """What the field being typed into held when the press that left it came."""
    return driver.execute_script("return __heldAtPress")


def reopen(session, driver, title, not_title):
    """Presses the row of `title` and waits for an editor that is not the one on `not_title`."""
    session.x("xdotool", *press_at(session, row_centre(driver, title)))
    return wait_for(lambda: (e := editor(driver)) and e[0] == title and e[1] != not_title and e,
                    what=f"the editor on {title!r}")


@pytest.mark.parametrize("switch", ["row", "New"])
def test_an_edit_left_within_the_delay_is_what_the_editor_reopens_on(session, switch):
    seed_scripts(session, [KEYNOTE, TOAST])
    driver = open_main(session)
    wait_for(lambda: editor(driver), what="the editor")
    driver.execute_script(WATCH_INPUT)
    away = (lambda: row_centre(driver, TOAST[1])) if switch == "row" else (lambda: centre(driver, NEW_BUTTON))

    body = KEYNOTE[2] + " EDITED"
    type_at_end(session, driver, "body", " EDITED", then=press_at(session, away()))
    wait_for(lambda: (e := editor(driver)) and e[1] != KEYNOTE[1], what="the switch")
    assert quick(driver) < 100 and held_at_press(driver) == body
    assert reopen(session, driver, KEYNOTE[1], not_title=None) == [KEYNOTE[1], KEYNOTE[1], body]

    title = KEYNOTE[1] + " final"
    type_at_end(session, driver, "title", " final", then=press_at(session, away()))
    wait_for(lambda: (e := editor(driver)) and e[1] != title, what="the switch")
    assert quick(driver) < 100 and held_at_press(driver) == title
    assert reopen(session, driver, title, not_title=None) == [title, title, body]

    # A key typed now saves on top of the reopened text, not of what was there before.
    type_at_end(session, driver, "body", "!")
    wait_for(lambda: stored_scripts(session)[KEYNOTE[0]]["body"] == body + "!", what="the key's save")
    assert stored_scripts(session)[KEYNOTE[0]]["title"] == title


def test_a_new_script_typed_into_and_left_at_once_reopens_on_its_text(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    wait_for(lambda: editor(driver), what="the editor")
    session.x("xdotool", *press_at(session, centre(driver, NEW_BUTTON)))
    wait_for(lambda: editor(driver) == ["Untitled script", "", ""], what="the new script's editor")
    driver.execute_script(WATCH_INPUT)
    type_at_end(session, driver, "title", "Fresh")
    type_at_end(session, driver, "body", "brand new words", then=press_at(session, row_centre(driver, KEYNOTE[1])))
    wait_for(lambda: (e := editor(driver)) and e[1] == KEYNOTE[1], what="the switch")
    assert quick(driver) < 100 and held_at_press(driver) == "brand new words"
    assert reopen(session, driver, "Fresh", not_title=KEYNOTE[1]) == ["Fresh", "Fresh", "brand new words"]
    (fresh,) = [s for s in stored_scripts(session).values() if s["id"] != KEYNOTE[0]]
    assert (fresh["title"], fresh["body"]) == ("Fresh", "brand new words")


def test_typing_that_goes_on_without_a_pause_is_stored_as_it_goes(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    wait_for(lambda: editor(driver), what="the editor")
    pid = program_pid(session, main_window(session))
    click_to_end(session, driver, "body")
    # When each key reached the body, by the page's clock (the autosave's own).
    driver.execute_script(
        "window.__keysAt = []; addEventListener('input', () => __keysAt.push(performance.now()), true);")
    typed = (" and a steady typist goes on and on without a pause for breath, for five whole seconds"
             " of words that a crash must not take away, line after line")
    # A steady typist, never quiet for the 400 ms that a pause would save after (xdotool's delay
    # comes to about 40 ms a key here).
    subprocess.run(["xdotool", "type", "--delay", "77", typed], env=session.env, timeout=60, check=True)
    keys_at = driver.execute_script("return __keysAt")
    os.kill(pid, signal.SIGKILL)  # a crash, right after the last key
    assert keys_at[-1] - keys_at[0] > 4000, "the typing went by too quickly to need more than one save"

    stored = stored_scripts(session)[KEYNOTE[0]]["body"]
    assert stored.startswith(KEYNOTE[2])
    kept = stored[len(KEYNOTE[2]):]
    assert typed.startswith(kept)
    # Every key the page had more than about two seconds before its last one is stored (two seconds of
    # the save's longest wait, and time for the save to reach the file on a busy machine).
    older = sum(1 for at in keys_at if at <= keys_at[-1] - 2700)
    assert len(kept) >= older > 0, f"{len(kept)} of {len(keys_at)} keys stored, {older} of them typed 2.7 s before the last"


def test_while_the_library_first_loads_the_greeting_never_says_it_is_empty(session):
    seed_scripts(session, [KEYNOTE, TOAST])
    # The probe holds the page's first `scripts` call until told, as a slow disk could.
    driver = open_main(session, env={"LUMEN_E2E_HOLD_FIRST_LIST": "1"}, binary=PROBE)
    wait_for(lambda: driver.execute_script("return !!document.querySelector('main h1')"), what="the greeting")
    main = driver.execute_script("return document.querySelector('main').textContent")
    assert "What are you saying today?" in main
    assert NO_SCRIPTS_YET not in main
    assert driver.execute_script("return document.querySelectorAll('nav button').length") == 0
    driver.execute_script(
        """
        window.__said = [];
        new MutationObserver(() => {
          if (document.querySelector('main').textContent.includes(arguments[0])) __said.push('empty');
        }).observe(document.querySelector('main'), {childList: true, subtree: true, characterData: true});
        """, NO_SCRIPTS_YET)
    assert invoke(driver, "e2e_release_list") == {"ok": None}
    wait_for(lambda: (e := editor(driver)) and e[1] == KEYNOTE[1], what="the newest script's editor")
    assert driver.execute_script("return __said") == []


def test_while_a_long_script_loads_the_greeting_never_says_the_library_is_empty(session):
    long_body = ("Four megabytes of a script to read aloud, line after line. " * 70000)[:4_000_000]
    long = ("3f2504e0-4f89-41d3-9a0c-0305e82c3301", "Long read", long_body, 1000)
    seed_scripts(session, [KEYNOTE, long])
    driver = open_main(session)
    wait_for(lambda: editor(driver), what="the editor")
    driver.execute_script(
        """
        window.__said = [];
        const look = () => {
          const main = document.querySelector('main');
          if (main.textContent.includes(arguments[0])) __said.push('empty');
          if (main.querySelector('h1')) __said.push('greeting');
        };
        new MutationObserver(look).observe(document.querySelector('main'), {childList: true, subtree: true, characterData: true});
        """, NO_SCRIPTS_YET)
    session.x("xdotool", *press_at(session, row_centre(driver, long[1])))
    wait_for(lambda: (e := editor(driver)) and e[1] == long[1], timeout=30, what="the long script's editor")
    said = driver.execute_script("return __said")
    assert "greeting" in said, "the load was too quick to show anything in between"
    assert "empty" not in said


def test_a_refused_save_shows_its_message_and_the_text_stays(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    wait_for(lambda: editor(driver), what="the editor")
    path = os.path.join(session.data_dir, "scripts", KEYNOTE[0] + ".json")
    os.remove(path)

    def toasts():
        return driver.execute_script("return [...document.querySelectorAll('button.fixed')].map((b) => b.textContent)")

    # Counts the refused saves as the page hears them.
    driver.execute_script(
        """
        const channel = window.webkit.messageHandlers.lumenscrivet;
        const post = channel.postMessage.bind(channel);
        window.__refused = 0;
        channel.postMessage = (message) => post(message).then((reply) => {
          const answer = typeof reply === 'string' ? JSON.parse(reply) : reply;
          if (JSON.parse(message).cmd === 'save_script' && answer && 'error' in answer) __refused++;
          return reply;
        });
        """)
    type_at_end(session, driver, "body", " and more")
    wait_for(lambda: toasts() == ["That script no longer exists."], what="the refusal's toast")
    assert editor(driver)[1:] == [KEYNOTE[1], KEYNOTE[2] + " and more"]
    # Each further refusal keeps the one toast.
    type_at_end(session, driver, "title", "!")
    wait_for(lambda: driver.execute_script("return __refused") == 2, what="the second refusal")
    assert toasts() == ["That script no longer exists."]
    assert not os.path.exists(path)

    # With the file back, the next edit stores the whole title and body, and the toast goes.
    with open(path, "w") as f:
        json.dump({"id": KEYNOTE[0], "title": KEYNOTE[1], "body": KEYNOTE[2], "updated_ms": KEYNOTE[3]}, f)
    type_at_end(session, driver, "body", ".")
    wait_for(lambda: not toasts(), what="the toast to go")
    stored = stored_scripts(session)[KEYNOTE[0]]
    assert (stored["title"], stored["body"]) == (KEYNOTE[1] + "!", KEYNOTE[2] + " and more.")
