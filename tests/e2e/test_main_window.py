"""The main window as a user meets it: the library, the editor and its autosave, import through the
real file chooser, the style panel, tooltips, the context menu, the keyboard, closing with an edit
not yet saved, and the look in the light and dark schemes."""
import json
import os
import subprocess
import time

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import drag, wait_for
from main_window_release import ReleaseServer, next_version_folder, program_folder
from main_window_page import (button, count_line, editor_fields, focused, open_main, press, rows, screenshot,
                              seed_scripts, stored_appearance, stored_scripts, type_into)

UPDATE_PROBE = os.environ.get("LUMEN_E2E_UPDATE_PROBE", "")
KEYNOTE = ("0f8fad5b-d9cb-469f-a165-70867728950e", "Keynote", "Good morning and welcome to the show", 3000)
TOAST = ("7c9e6679-7425-40de-944b-e07fc1f90ae7", "Wedding toast", "Raise your glasses", 2000)
BLANK = ("1b4e28ba-2fa1-11d2-883f-0016d3cca427", "", "  ", 1000)


def test_empty_state_greets_with_the_date_and_both_ways_to_begin(session):
    driver = open_main(session)
    heading = wait_for(lambda: driver.find_elements(By.TAG_NAME, "h1"), what="the empty state")[0]
    assert heading.text == "What are you saying today?"
    date = driver.execute_script("return document.querySelector('main p').textContent")
    expected = driver.execute_script(
        "return new Date().toLocaleDateString(undefined, {weekday: 'long', month: 'long', day: 'numeric'})")
    assert date == expected
    assert driver.find_element(By.CSS_SELECTOR, "main p").text == expected.upper()
    for name in ("Write a new script", "Import a text file"):
        assert button(driver, name, "main").is_displayed()
        assert button(driver, name, "aside").is_displayed()
    assert rows(driver) == []
    # No field takes the focus by itself; the keyboard follows the layout from the sidebar on.
    assert focused(driver)[0] == "body"
    names = []
    for _ in range(5):
        driver.switch_to.active_element.send_keys(Keys.TAB)
        names.append(focused(driver)[1])
    assert names == ["Write a new script", "Import a text file", "Text style", "Write a new script",
                     "Import a text file"]


def test_new_script_is_typed_autosaved_and_listed(session):
    driver = open_main(session)
    press(driver, "Write a new script", "main")
    title, body = editor_fields(driver)
    assert focused(driver)[0] not in ("input", "textarea")
    assert rows(driver) == [("Untitled script", "Empty", True)]
    assert count_line(driver) == "Empty"
    assert not button(driver, "Start").is_enabled()

    type_into(title, "Keynote")
    type_into(body, "Hello everyone and welcome")
    assert count_line(driver) == "4 words · about 1 min"
    assert button(driver, "Start").is_enabled()
    wait_for(lambda: rows(driver) == [("Keynote", "4 words · about 1 min", True)], what="the row after the save")
    (stored,) = stored_scripts(session).values()
    assert (stored["title"], stored["body"]) == ("Keynote", "Hello everyone and welcome")
    screenshot(session, "light-editor")


def test_switching_rows_saves_the_edit_at_once(session):
    seed_scripts(session, [KEYNOTE, TOAST])
    driver = open_main(session)
    title, body = editor_fields(driver)
    assert title.get_attribute("value") == "Keynote"
    body.send_keys(Keys.END, " today")
    driver.find_elements(By.CSS_SELECTOR, "nav button")[1].click()
    wait_for(lambda: editor_fields(driver)[0].get_attribute("value") == "Wedding toast", what="the other script")
    wait_for(lambda: stored_scripts(session)[KEYNOTE[0]]["body"] == KEYNOTE[2] + " today", what="the save")
    assert [r[0] for r in rows(driver)] == ["Keynote", "Wedding toast"]
    assert rows(driver)[1][2]


def test_delete_asks_first_and_moves_the_selection_to_the_newest_script(session):
    seed_scripts(session, [KEYNOTE, TOAST, BLANK])
    driver = open_main(session)
    assert rows(driver) == [("Keynote", "7 words · about 1 min", True), ("Wedding toast", "3 words · about 1 min", False),
                            ("Untitled script", "Empty", False)]
    driver.find_elements(By.CSS_SELECTOR, "nav button")[1].click()
    wait_for(lambda: editor_fields(driver)[0].get_attribute("value") == "Wedding toast", what="the second script")

    press(driver, "Delete script")
    assert driver.find_element(By.CSS_SELECTOR, "main header").text.startswith("Delete script?")
    press(driver, "Cancel")
    press(driver, "Delete script")
    press(driver, "Delete")
    wait_for(lambda: [r[0] for r in rows(driver)] == ["Keynote", "Untitled script"], what="the list without it")
    wait_for(lambda: rows(driver)[0][2] and editor_fields(driver)[0].get_attribute("value") == "Keynote",
             what="the newest script selected")
    assert set(stored_scripts(session)) == {KEYNOTE[0], BLANK[0]}

    for _ in range(2):
        left = len(rows(driver))
        press(driver, "Delete script")
        press(driver, "Delete")
        wait_for(lambda: len(rows(driver)) < left, what="the script to go from the list")
    wait_for(lambda: driver.find_elements(By.TAG_NAME, "h1"), what="the empty state")
    assert rows(driver) == []
    assert stored_scripts(session) == {}


def choose_file_in_dialog(session, path):
    """Types a path into the open-file dialog and presses Enter, as a user does with the keyboard."""
    dialog = wait_for(lambda: session.x("xdotool", "search", "--onlyvisible", "--name", "^Open File$").split(),
                      what="the file chooser")[0]
    session.x("xdotool", "windowactivate", "--sync", dialog)
    # Ctrl+L opens the location field; a first "/" typed into the list would open it too, but the
    # key after it can be lost while the field appears.
    session.x("xdotool", "key", "ctrl+l")
    time.sleep(0.5)
    session.x("xdotool", "key", "ctrl+a")
    session.x("xdotool", "type", "--delay", "20", path)
    time.sleep(0.3)
    session.x("xdotool", "key", "Return")
    wait_for(lambda: not session.x("xdotool", "search", "--onlyvisible", "--name", "^Open File$").split(),
             what="the file chooser to close")


def test_import_through_the_file_chooser(session, tmp_path):
    seed_scripts(session, [TOAST])
    notes = tmp_path / "Board update.txt"
    notes.write_text("First quarter went well.\nSecond quarter too.\n")
    blank = tmp_path / "blank.txt"
    blank.write_text(" \n\t\n")
    driver = open_main(session)

    press(driver, "Import a text file")
    choose_file_in_dialog(session, str(notes))
    wait_for(lambda: rows(driver)[0] == ("Board update", "7 words · about 1 min", True), what="the imported row")
    title, body = editor_fields(driver)
    wait_for(lambda: title.get_attribute("value") == "Board update", what="the imported script in the editor")
    assert focused(driver)[0] not in ("input", "textarea")

    press(driver, "Import a text file")
    choose_file_in_dialog(session, str(blank))
    toast = wait_for(lambda: [b for b in driver.find_elements(By.CSS_SELECTOR, "button.fixed")], what="the toast")[0]
    assert toast.text == "There's no text to import."
    time.sleep(2)
    assert toast.is_displayed()
    assert rows(driver)[0] == ("Board update", "7 words · about 1 min", True)
    toast.click()
    wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, "button.fixed"), what="the toast to go")
    assert len(stored_scripts(session)) == 2


def preview_style(driver):
    return driver.execute_script(
        """
        const s = getComputedStyle(document.querySelector('.prompter-text'));
        return {size: s.fontSize, family: s.fontFamily, weight: s.fontWeight, align: s.textAlign,
                line: s.lineHeight, pad: [s.paddingLeft, s.paddingRight]};
        """)


def test_each_style_control_stores_its_field_and_redraws_the_preview(session):
    driver = open_main(session)
    press(driver, "Text style")
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ".prompter-text"), what="the style panel")
    preview = preview_style(driver)
    assert preview == {"size": "25px", "family": '"Inter Variable", system-ui, sans-serif', "weight": "700",
                       "align": "center", "line": "37.5px", "pad": ["16px", "16px"]}
    screenshot(session, "light-style-panel")

    def stored(field, value):
        wait_for(lambda: (stored_appearance(session) or {}).get(field) == value, what=f"{field} = {value}")

    press(driver, "Serif")
    stored("font", "serif")
    wait_for(lambda: "Source Serif 4 Variable" in preview_style(driver)["family"], what="the serif preview")
    press(driver, "Mono")
    stored("font", "mono")
    wait_for(lambda: preview_style(driver)["family"].startswith("ui-monospace"), what="the mono preview")
    press(driver, "Left")
    stored("align", "start")
    wait_for(lambda: preview_style(driver)["align"] == "start", what="the left-aligned preview")

    checkboxes = {label.text: label.find_element(By.TAG_NAME, "input")
                  for label in driver.find_elements(By.CSS_SELECTOR, "aside label") if label.text}
    checkboxes["Bold"].click()
    stored("bold", False)
    wait_for(lambda: preview_style(driver)["weight"] == "500", what="the regular-weight preview")

    sliders = {label.text: label.find_element(By.TAG_NAME, "input")
               for label in driver.find_elements(By.CSS_SELECTOR, "aside label") if label.text}
    for name, field, value in (("Text size", "font_size", 26), ("Line spacing", "line_height", 1.55),
                               ("Margins", "margin", 46), ("Reading line", "reading_line", 0.16)):
        sliders[name].send_keys(Keys.ARROW_RIGHT)
        stored(field, value)
    wait_for(lambda: preview_style(driver)["size"] == "26px", what="the larger preview")
    assert preview_style(driver)["pad"] == ["16px", "16px"]
    for name, field in (("Mirror left to right", "mirror_horizontal"), ("Flip upside down", "mirror_vertical")):
        checkboxes[name].click()
        stored(field, True)

    press(driver, "Reset")
    wait_for(lambda: stored_appearance(session) == {
        "font_size": 25, "line_height": 1.5, "margin": 45, "font": "sans", "align": "center", "bold": True,
        "mirror_horizontal": False, "mirror_vertical": False, "reading_line": 0.15}, what="the defaults stored")
    wait_for(lambda: preview_style(driver) == preview, what="the preview back to the defaults")
    assert checkboxes["Bold"].is_selected()

    press(driver, "Close")
    wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, ".prompter-text"), what="the panel to close")


def test_context_menu_only_in_text_fields(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    editor_fields(driver)
    driver.execute_script(
        "window.__menus = []; addEventListener('contextmenu', (e) => __menus.push(!e.defaultPrevented));")
    targets = [driver.find_element(By.CSS_SELECTOR, "nav button"), driver.find_element(By.CSS_SELECTOR, "main p"),
               button(driver, "Start"), driver.find_element(By.CSS_SELECTOR, "textarea")]
    for target in targets:
        ActionChains(driver).context_click(target).perform()
        time.sleep(0.2)
    session.x("xdotool", "key", "Escape")
    assert wait_for(lambda: len(driver.execute_script("return __menus")) == 4 and driver.execute_script(
        "return __menus"), what="four context-menu events") == [False, False, False, True]


def test_tooltip_shows_after_its_delay_below_the_button(session):
    driver = open_main(session)
    anchor = button(driver, "Text style")
    ActionChains(driver).move_to_element(anchor).perform()
    tip = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "[role=tooltip]"), what="the tooltip")[0]
    assert tip.text == "Text style"
    box = driver.execute_script(
        """
        const t = document.querySelector('[role=tooltip]').getBoundingClientRect();
        const a = arguments[0].getBoundingClientRect();
        return {gap: t.top - a.bottom, centre: (t.left + t.width / 2) - (a.left + a.width / 2),
                parent: document.querySelector('[role=tooltip]').parentElement === document.body};
        """, anchor)
    assert box["parent"]
    assert abs(box["gap"] - 6) < 1 and abs(box["centre"]) < 1, box
    ActionChains(driver).move_by_offset(300, 300).perform()
    wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, "[role=tooltip]"), what="the tooltip to hide")


def test_an_edit_typed_just_before_the_window_closes_is_saved(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    _, body = editor_fields(driver)
    (main,) = session.visible_windows()
    body.send_keys(Keys.END, " and goodbye")
    typed = time.monotonic()
    session.x("wmctrl", "-i", "-c", hex(main))
    closing = time.monotonic() - typed
    # The windows are hidden at once; they are gone only once the program has ended.
    wait_for(lambda: not session.x("xdotool", "search", "--name", "^Lumenscrivet$").split(), timeout=30,
             what="the program to end")
    assert stored_scripts(session)[KEYNOTE[0]]["body"] == KEYNOTE[2] + " and goodbye", f"closed {closing:.3f} s after typing"


def test_dark_scheme_follows_the_gtk_theme(session):
    seed_scripts(session, [KEYNOTE, TOAST])
    driver = open_main(session, env={"GTK_THEME": "Adwaita:dark"})
    editor_fields(driver)
    colours = driver.execute_script(
        """
        return [matchMedia('(prefers-color-scheme: dark)').matches, getComputedStyle(document.body).backgroundColor,
                getComputedStyle(document.querySelector('aside')).backgroundColor,
                getComputedStyle(document.body).color];
        """)
    assert colours == [True, "rgb(26, 24, 20)", "rgb(36, 33, 28)", "rgb(240, 234, 220)"]
    screenshot(session, "dark-editor")
    press(driver, "Text style")
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ".prompter-text"), what="the style panel")
    screenshot(session, "dark-style-panel")
    for _ in range(2):
        left = len(rows(driver))
        press(driver, "Delete script")
        press(driver, "Delete")
        wait_for(lambda: len(rows(driver)) < left, what="the script to go from the list")
    wait_for(lambda: driver.find_elements(By.TAG_NAME, "h1"), what="the empty state")
    screenshot(session, "dark-empty")


def test_light_scheme_by_default(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    editor_fields(driver)
    assert driver.execute_script(
        "return [matchMedia('(prefers-color-scheme: dark)').matches, getComputedStyle(document.body).backgroundColor]"
    ) == [False, "rgb(245, 240, 230)"]


def test_update_notice_restarts_into_the_new_version(session):
    root = os.path.join(session.root, "release")
    server = ReleaseServer(root, session)
    program = program_folder(os.path.join(session.root, "install"), UPDATE_PROBE)
    mark = os.path.join(session.root, "new-version-ran")
    server.offer("0.2.0", next_version_folder(root, os.path.basename(program), mark))
    driver = open_main(session, env=server.program_env(), binary=program)
    assert not driver.find_elements(By.CSS_SELECTOR, "aside .mt-2 button")
    # The updater's first check comes half a minute after start.
    notice = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "aside .mt-2 button"), timeout=90,
                      what="the update notice")[0]
    assert notice.text == "Version 0.2.0 is ready · Restart"
    assert driver.execute_script(
        "return [...arguments[0].children].map((s) => [s.textContent, getComputedStyle(s).color])", notice) == [
        ["Version 0.2.0 is ready · ", "rgb(110, 103, 91)"], ["Restart", "rgb(194, 65, 12)"]]
    screenshot(session, "light-update-notice")
    try:
        notice.click()
    except WebDriverException:
        pass  # the program replaced itself before the driver heard back from the click
    wait_for(lambda: os.path.exists(mark) and open(mark).read(), what="the new version to run")
    with open(mark) as f:
        lines = f.read().splitlines()
    assert lines[0] == "new version running" and "--automation" in lines[1:]
    with open(program) as f:
        assert f.read().startswith("#!/bin/sh")


def test_start_saves_the_edit_then_opens_the_overlay(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    _, body = editor_fields(driver)
    body.send_keys(Keys.END, " now")
    press(driver, "Start")
    wait_for(lambda: len(session.visible_windows()) == 2, what="the overlay")
    assert stored_scripts(session)[KEYNOTE[0]]["body"] == KEYNOTE[2] + " now"
    assert not driver.find_elements(By.CSS_SELECTOR, "button.fixed")


def test_a_long_library_scrolls_to_its_oldest_script(session):
    seed_scripts(session, [(f"00000000-0000-4000-8000-{i:012x}", f"Script {i}", "one two", 1000 + i)
                           for i in range(1, 301)])
    driver = open_main(session)
    wait_for(lambda: rows(driver) and rows(driver)[0] == ("Script 300", "2 words · about 1 min", True),
             what="the newest script first")
    assert len(rows(driver)) < 300
    driver.execute_script("const n = document.querySelector('nav'); n.scrollTop = n.scrollHeight;")
    wait_for(lambda: rows(driver)[-1][0] == "Script 1", what="the oldest script at the end of the list")
    driver.execute_script("[...document.querySelectorAll('nav button')].pop().click()")
    wait_for(lambda: editor_fields(driver)[0].get_attribute("value") == "Script 1", what="the oldest script opened")


def window_position(session, window):
    info = session.x("xdotool", "getwindowgeometry", str(window))
    x, y = info.split("Position: ")[1].split()[0].split(",")
    return int(x), int(y)


def test_drag_regions_move_the_window_but_controls_do_not(session):
    driver = open_main(session)
    wait_for(lambda: driver.find_elements(By.TAG_NAME, "h1"), what="the empty state")
    driver.execute_script("window.__presses = 0; addEventListener('mousedown', () => __presses++, true);")
    (main,) = session.visible_windows()
    before = window_position(session, main)

    def at(x, y):
        """The screen point at (x, y) of the window's own area."""
        session.x("xdotool", "mousemove", "--window", str(main), str(x), str(y))
        where = dict(line.split("=") for line in session.x("xdotool", "getmouselocation", "--shell").split())
        return int(where["X"]), int(where["Y"])

    def pressed(seen):
        return lambda: driver.execute_script("return __presses") > seen

    # On a button of the empty state: nothing moves, once the page has had the press.
    drag(session, at(420, 436), (100, 60), pressed(0))
    assert window_position(session, main) == before
    # On the greeting's text inside the region: nothing moves either.
    heading = driver.execute_script(
        "const r = document.querySelector('h1').getBoundingClientRect(); return [r.left + 40, r.top + r.height / 2];")
    drag(session, at(int(heading[0]), int(heading[1])), (100, 60), pressed(1))
    assert window_position(session, main) == before
    # On the empty state's own background, and then on the sidebar's header.
    drag(session, at(700, 620), (100, 60), lambda: window_position(session, main) != before)
    moved = wait_for(lambda: (p := window_position(session, main)) and p[0] - before[0] >= 90 and p,
                     what="the window to move by about the drag")
    assert abs(moved[0] - before[0] - 100) <= 10 and abs(moved[1] - before[1] - 60) <= 10, (before, moved)
    drag(session, at(40, 28), (-50, -30), lambda: window_position(session, main) != moved)
    wait_for(lambda: window_position(session, main) != moved, what="the window to move from the sidebar header")
