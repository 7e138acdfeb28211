"""The editor's fields answer the desktop's editing keys, pressed through the X server: Ctrl+Z undoes,
Ctrl+Shift+Z and Ctrl+Y redo, in the title and in the body, and what they bring back is stored like
any edit; a redo after a new edit brings back nothing, and the keys pressed outside the fields change
nothing in them; cut, copy, paste, select all and the word keys
do what they do in any text field."""
import pytest

from conftest import wait_for
from main_window_page import open_main, seed_scripts, stored_scripts
from test_main_window_saves import FIELD, centre, editor, main_window, type_at_end

SCRIPT_ID = "0f8fad5b-d9cb-469f-a165-70867728950e"
TITLE = "Keynote"
# About 5,200 characters, as a real script.
BODY = " ".join(f"Line {n} of the speech, read aloud at an even pace." for n in range(1, 101))


def open_editor(session, title=TITLE, body=BODY):
    seed_scripts(session, [(SCRIPT_ID, title, body, 3000)])
    driver = open_main(session)
    wait_for(lambda: editor(driver), what="the editor")
    return driver


def value(driver, field):
    return driver.execute_script(FIELD[field].replace(";", ".value;"))


def stored(session, field):
    return stored_scripts(session)[SCRIPT_ID][field]


def keys(session, *names):
    session.x("xdotool", "key", "--delay", "30", *names)


def shows_and_stores(session, driver, field, text, what):
    """Waits until the field shows `text` and its file holds it."""
    wait_for(lambda: value(driver, field) == text, what=f"the {field} to show {what}")
    wait_for(lambda: stored(session, field) == text, what=f"the {field} {what} to be stored")


@pytest.mark.parametrize("field", ["title", "body"])
def test_a_slip_is_undone_and_redone_and_each_step_is_stored(session, field):
    driver = open_editor(session)
    text = {"title": TITLE, "body": BODY}[field]
    type_at_end(session, driver, field, " (final)")
    shows_and_stores(session, driver, field, text + " (final)", "the typing")

    # The slip of the issue: all selected and deleted, then undone at once, before its save is sent.
    keys(session, "ctrl+a", "BackSpace", "ctrl+z")
    shows_and_stores(session, driver, field, text + " (final)", "the text brought back")

    keys(session, "ctrl+a", "BackSpace")
    shows_and_stores(session, driver, field, "", "the slip")
    keys(session, "ctrl+z")
    shows_and_stores(session, driver, field, text + " (final)", "the undone slip")
    keys(session, "ctrl+z")
    shows_and_stores(session, driver, field, text, "the undone typing")
    keys(session, "ctrl+shift+z")
    shows_and_stores(session, driver, field, text + " (final)", "the redone typing")
    keys(session, "ctrl+y")
    shows_and_stores(session, driver, field, "", "the redone slip")


def test_a_redo_after_a_new_edit_brings_nothing_back(session):
    driver = open_editor(session)
    type_at_end(session, driver, "title", " one")
    wait_for(lambda: value(driver, "title") == TITLE + " one", what="the typing")
    keys(session, "ctrl+z")
    wait_for(lambda: value(driver, "title") == TITLE, what="the undo")
    type_at_end(session, driver, "title", " two")
    wait_for(lambda: value(driver, "title") == TITLE + " two", what="the new typing")
    # Keys reach the page in order: the "!" shows once both redo keys have been dealt with.
    keys(session, "ctrl+y", "ctrl+shift+z", "exclam")
    wait_for(lambda: "!" in value(driver, "title"), what="the key after the redo keys")
    assert value(driver, "title") == TITLE + " two!"
    shows_and_stores(session, driver, "title", TITLE + " two!", "the new typing")


def click(session, driver, script):
    x, y = centre(driver, script)
    session.x("xdotool", "mousemove", "--window", str(main_window(session)), str(x), str(y), "click", "1")


def test_the_keys_pressed_outside_the_fields_change_nothing_in_them(session):
    driver = open_editor(session)
    type_at_end(session, driver, "body", " (final)")
    shows_and_stores(session, driver, "body", BODY + " (final)", "the typing")
    # Heard after every other handler: whether the page kept the key from the web view.
    driver.execute_script("window.__kept = []; addEventListener('keydown', (e) => {"
                          " if (e.ctrlKey && e.code === 'KeyZ') __kept.push(e.defaultPrevented); });")
    click(session, driver, "return document.querySelector('main input + p');")
    wait_for(lambda: driver.execute_script("return document.activeElement === document.body"),
             what="the focus to leave the fields")
    keys(session, "ctrl+z", "ctrl+shift+z")
    wait_for(lambda: len(driver.execute_script("return __kept")) == 2, what="the keys to reach the page")
    assert driver.execute_script("return __kept") == [True, True]
    assert value(driver, "body") == BODY + " (final)"

    click(session, driver, FIELD["body"])
    wait_for(lambda: driver.execute_script("return document.activeElement.tagName") == "TEXTAREA",
             what="the body to take the focus")
    keys(session, "ctrl+z")
    shows_and_stores(session, driver, "body", BODY, "the undone typing")


def test_cut_copy_paste_select_all_and_the_word_keys_still_work(session):
    driver = open_editor(session, body="alpha beta gamma")
    type_at_end(session, driver, "body", " delta")
    steps = [
        (["ctrl+BackSpace"], "alpha beta gamma "),
        (["ctrl+BackSpace"], "alpha beta "),
        (["ctrl+Left", "X"], "alpha Xbeta "),
        (["ctrl+Right", "Y"], "alpha XbetaY "),
        (["ctrl+a", "ctrl+x"], ""),
        (["ctrl+v", "ctrl+v"], "alpha XbetaY alpha XbetaY "),
    ]
    for names, text in steps:
        keys(session, *names)
        wait_for(lambda: value(driver, "body") == text, what=f"{' '.join(names)} to give {text!r}")
    shows_and_stores(session, driver, "body", "alpha XbetaY alpha XbetaY ", "the pasted text")

    # Copied from the body, pasted over the title, and the paste undone.
    keys(session, "ctrl+a", "ctrl+c")
    click(session, driver, FIELD["title"])
    wait_for(lambda: driver.execute_script(f"return document.activeElement === (() => {{ {FIELD['title']} }})()"),
             what="the title to take the focus")
    keys(session, "ctrl+a", "ctrl+v")
    shows_and_stores(session, driver, "title", "alpha XbetaY alpha XbetaY ", "the copied text")
    keys(session, "ctrl+z")
    shows_and_stores(session, driver, "title", TITLE, "the title before the paste")
    assert stored(session, "body") == "alpha XbetaY alpha XbetaY "
