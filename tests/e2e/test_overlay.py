"""The overlay as a user meets it, in the real program: Start in the main window shows the prompter with
the script; Escape, Close and the window manager's close hide it and pause listening; Space pauses and
starts; the text-size buttons save the appearance; the grips move and resize the window; a hand scroll
seeks once; mirroring flips only the text; and over a coloured desktop only the rounded panel shows.

Voice needs a prepared model and a microphone: the program runs from a copy of its folder with a small
test model (tests/core/make_models.py), and a private sound server supplies a silent microphone."""
import json
import os
import re
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import drag, wait_for
from prompter_world import (Microphone, Screenshot, artefact_dir, frame_geometry, log_lines, open_overlay,
                            overlay_window, paint_desktop, program_with_model, set_appearance)
from test_shell import invoke, switch_to_page

PARAGRAPHS = [f"Paragraph {n} says a few words and stops." for n in range(1, 13)]
BODY = "\n\n".join(PARAGRAPHS)
PARAGRAPH_OFFSETS = [BODY.index(p) for p in PARAGRAPHS]
DESKTOP = (0x30, 0x60, 0xC0)

# Every `float` a page hears, kept in the page.
RECORD_FLOATS = """
const done = arguments[0];
window.__floats = [];
window.__LUMEN_SHELL__.listen('float', (e) => window.__floats.push(e.payload)).then(() => done(true));
"""

# The top of each paragraph's first line within the text element, measured character by character.
PARAGRAPH_TOPS = """
const [offsets] = arguments;
const text = document.querySelector('.no-scrollbar .prompter-text');
const range = document.createRange();
return offsets.map((offset) => {
  range.setStart(text.firstChild, offset);
  range.setEnd(text.firstChild, offset + 1);
  const rect = [...range.getClientRects()].sort((a, b) => b.width - a.width)[0];
  return rect.top - text.getBoundingClientRect().top;
});
"""


def status(driver):
    return invoke(driver, "voice_status")["ok"]["state"]


def wait_status(driver, state):
    wait_for(lambda: status(driver) == state, timeout=30, what=f"the voice status {state}")


def with_voice(session):
    """The program with a model and a microphone, under WebDriver."""
    Microphone(session)
    return session.drive(binary=program_with_model(session.root))


def start_from_main(driver, body=BODY, new=True):
    """Presses Start in the main window, first on a new script holding `body` when `new`; leaves the
    driver on the overlay page showing it."""
    switch_to_page(driver, "/index.html")
    if new:
        script = invoke(driver, "create_script")["ok"]
        assert "ok" in invoke(driver, "save_script", {"id": script["id"], "title": "Read me", "body": body})
        # The editor keeps the text it opened with; opened afresh it shows the stored script.
        driver.refresh()
        wait_for(lambda: driver.execute_script(
            "const t = document.querySelector(\"textarea[aria-label='Script']\"); return t && t.value === arguments[0]",
            body), what="the editor to show the script")
    start = wait_for(lambda: [b for b in driver.find_elements(By.CSS_SELECTOR, "main button")
                              if b.is_displayed() and b.text == "Start"], what="the Start button")
    start[0].click()
    switch_to_page(driver, "/overlay.html")
    wait_for(lambda: driver.execute_script(
        "const t = document.querySelector('.no-scrollbar .prompter-text'); return t && t.textContent === arguments[0]",
        body), what="the overlay to show the script")
    return invoke(driver, "overlay_script")["ok"]


def scroller_js(driver, expression, *args):
    return driver.execute_script(f"const s = document.querySelector('.no-scrollbar'); return {expression};", *args)


def screen_point(session, driver, selector, fx=0.5, fy=0.5):
    """The screen point at the fractions fx, fy of an element of the overlay page."""
    x, y, _, _ = frame_geometry(session, overlay_window(session))
    rect = driver.execute_script("return document.querySelector(arguments[0]).getBoundingClientRect().toJSON()",
                                 selector)
    return int(x + rect["left"] + fx * rect["width"]), int(y + rect["top"] + fy * rect["height"])


def test_start_shows_the_script_and_every_way_of_closing_hides_it_and_pauses(session):
    driver = with_voice(session)
    script_id = start_from_main(driver)
    assert script_id
    overlay = driver.current_window_handle
    assert driver.execute_async_script(RECORD_FLOATS) is True
    main = switch_to_page(driver, "/index.html")
    assert driver.execute_async_script(RECORD_FLOATS) is True
    driver.switch_to.window(overlay)

    def close_and_check(close):
        wait_status(driver, "listening")
        close()
        wait_for(lambda: len(session.visible_windows()) == 1, what="the overlay to hide")
        wait_status(driver, "ready")
        for handle in (main, overlay):
            driver.switch_to.window(handle)
            wait_for(lambda: driver.execute_script("return window.__floats.includes(null)"),
                     what="float null in every window")
            driver.execute_script("window.__floats = []")
        assert invoke(driver, "overlay_script") == {"ok": None}
        driver.switch_to.window(overlay)
        assert driver.execute_script("return document.getElementById('root').childElementCount") == 0

    assert len(session.visible_windows()) == 2
    close_and_check(lambda: ActionChains(driver).send_keys(Keys.ESCAPE).perform())

    assert start_from_main(driver, new=False) == script_id
    close_and_check(lambda: driver.find_element(By.CSS_SELECTOR, "button[aria-label='Close']").click())

    start_from_main(driver, new=False)
    window = overlay_window(session)
    close_and_check(lambda: session.x("wmctrl", "-i", "-c", hex(window)))

    # Hidden, not destroyed: Start shows the same window again.
    start_from_main(driver, new=False)
    assert overlay_window(session) == window


EVERY_DESKTOP = 0xFFFFFFFF
RECORD_STATES = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}


def window_record(session, window):
    """The window manager's record of a window as the X server holds it: its desktop (None when the
    property is missing) and the states it names."""
    out = session.x("xprop", "-id", str(window), "_NET_WM_DESKTOP", "_NET_WM_STATE")
    desktop = re.search(r"_NET_WM_DESKTOP\(CARDINAL\) = (\d+)", out)
    states = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", out)
    return (int(desktop.group(1)) if desktop else None,
            set(states.group(1).replace(" ", "").split(",")) if states else set())


def is_viewable(session, window):
    return "IsViewable" in session.x("xwininfo", "-id", str(window))


def test_every_opening_of_the_prompter_keeps_its_record_and_hears_its_first_key(session):
    """Five openings in a row, closed by Escape, Escape, the Close button and the window's own close
    request. Keys are typed through the X server, as a user types them, and each opening is checked
    against the X server's own properties of the window."""
    driver = with_voice(session)
    toggle = "button[aria-label='Pause'], button[aria-label='Start']"
    label = lambda: driver.find_element(By.CSS_SELECTOR, toggle).get_attribute("aria-label")  # noqa: E731
    window = None

    def opened(new=False):
        nonlocal window
        start_from_main(driver, new=new)
        shown = overlay_window(session)
        assert window in (None, shown)
        window = shown

        def record_holds():
            desktop, states = window_record(session, window)
            return desktop == EVERY_DESKTOP and RECORD_STATES <= states
        try:
            wait_for(record_holds, timeout=10, what="the window's record")
        except AssertionError:
            raise AssertionError(f"the record at this opening: {window_record(session, window)}") from None
        wait_for(lambda: int(session.x("xdotool", "getwindowfocus").strip() or 0) == window,
                 what="the prompter to have the input focus")
        wait_status(driver, "listening")
        assert label() == "Pause"

    def closed():
        wait_for(lambda: not is_viewable(session, window), what="the prompter to close")
        wait_status(driver, "ready")

    def first_space_pauses():
        session.x("xdotool", "key", "space")
        wait_for(lambda: label() == "Start", what="the first Space to pause")
        wait_status(driver, "ready")

    opened(new=True)
    session.x("xdotool", "key", "Escape")
    closed()

    # The first key after a close by Escape is heard: here an Escape, which closes again.
    opened()
    session.x("xdotool", "key", "Escape")
    closed()

    opened()
    first_space_pauses()
    x, y = screen_point(session, driver, "button[aria-label='Close']")
    session.x("xdotool", "mousemove", str(x), str(y), "click", "1")
    closed()

    opened()
    first_space_pauses()
    session.x("wmctrl", "-i", "-c", hex(window))
    closed()

    opened()
    # On another desktop the prompter is still there.
    for desktop in (1, 0):
        session.x("wmctrl", "-s", str(desktop))
        wait_for(lambda: next(line.split()[1] for line in session.x("wmctrl", "-d").splitlines()
                              if line.split()[0] == str(desktop)) == "*", what=f"desktop {desktop}")
        assert is_viewable(session, window), f"the prompter is not on desktop {desktop}"


def test_space_pauses_and_starts_and_larger_text_saves_the_stepped_size(session):
    driver = with_voice(session)
    start_from_main(driver)
    wait_status(driver, "listening")
    toggle = "button[aria-label='Pause'], button[aria-label='Start']"
    label = lambda: driver.find_element(By.CSS_SELECTOR, toggle).get_attribute("aria-label")  # noqa: E731
    assert label() == "Pause"
    ActionChains(driver).send_keys(" ").perform()
    wait_for(lambda: label() == "Start", what="Start after Space")
    wait_status(driver, "ready")
    ActionChains(driver).send_keys(" ").perform()
    wait_for(lambda: label() == "Pause", what="Pause after Space")
    wait_status(driver, "listening")

    set_appearance(driver, font_size=118)
    driver.find_element(By.CSS_SELECTOR, "button[aria-label='Larger text']").click()
    wait_for(lambda: driver.execute_script(
        "return document.querySelector('.no-scrollbar .prompter-text').style.fontSize") == "120px",
        what="the prompter at 120 px")
    with open(os.path.join(session.data_dir, "appearance.json")) as f:
        assert json.load(f)["font_size"] == 120
    driver.find_element(By.CSS_SELECTOR, "button[aria-label='Smaller text']").click()
    wait_for(lambda: invoke(driver, "appearance")["ok"]["font_size"] == 116, what="116 after Smaller text")


def test_move_grip_moves_and_resize_grip_resizes_the_window(session):
    driver = session.drive()
    open_overlay(driver, BODY)
    window = overlay_window(session)
    x, y, width, height = frame_geometry(session, window)
    assert (width, height) == (640, 220)

    drag(session, screen_point(session, driver, "[data-lumen-drag-region] > [data-lumen-drag-region]"), (120, 90),
         lambda: frame_geometry(session, window)[:2] != (x, y))
    moved = wait_for(lambda: (g := frame_geometry(session, window)) and x + 90 <= g[0] and g,
                     what="the window to move by about the drag")
    # The window manager takes over from the first motion after the grab, so a step may be lost.
    assert x + 90 <= moved[0] <= x + 123 and y + 65 <= moved[1] <= y + 93, moved
    assert moved[2:] == (640, 220)

    drag(session, screen_point(session, driver, "[data-lumen-resize-grip]", 0.7, 0.7), (100, 60),
         lambda: frame_geometry(session, window)[2:] != (640, 220))
    # About the drag; the window manager may lose a step or two of the motion.
    resized = wait_for(lambda: (g := frame_geometry(session, window)) and 690 <= g[2] <= 743 and 250 <= g[3] <= 283
                       and g, what="the window to resize by about the drag")
    assert resized[:2] == moved[:2]
    # The panel follows the window.
    wait_for(lambda: driver.execute_script("return document.querySelector('.group').getBoundingClientRect().height")
             == resized[3], what="the panel to fill the window")


def test_a_wheel_scroll_seeks_once_after_it_settles(session):
    driver = with_voice(session)
    start_from_main(driver)
    wait_status(driver, "listening")
    wait_for(lambda: log_lines(session, "start at scroll"), what="the start log line")
    sx, sy = screen_point(session, driver, ".no-scrollbar", 0.5, 0.6)
    session.x("xdotool", "mousemove", str(sx), str(sy))
    # Six wheel steps 100 ms apart, timed by xdotool itself.
    session.x("xdotool", "click", "--repeat", "6", "--delay", "100", "5")
    wait_for(lambda: log_lines(session, "scrolled by hand"), what="the seek after the wheel")
    time.sleep(1.0)
    (line,) = log_lines(session, "scrolled by hand")
    scroll, offset = [int(v) for v in line.split("scrolled by hand to ")[1].split(", offset ")]
    assert scroll > 0 and offset in PARAGRAPH_OFFSETS[1:]
    assert scroller_js(driver, "Math.round(s.scrollTop)") == scroll


@pytest.mark.parametrize("horizontal, vertical", [(False, False), (True, False), (False, True), (True, True)])
def test_a_hand_scroll_to_a_paragraph_seeks_to_its_offset_also_mirrored(session, horizontal, vertical):
    driver = with_voice(session)
    start_from_main(driver)
    wait_status(driver, "listening")
    tops = driver.execute_script(PARAGRAPH_TOPS, PARAGRAPH_OFFSETS)
    set_appearance(driver, mirror_horizontal=horizontal, mirror_vertical=vertical)
    # A key in the text starts a hand scroll, which holds the text in the user's hands; the scroll
    # itself comes in the same breath, so that it lands well inside the settling time.
    for n in (6, 3):
        seen = len(log_lines(session, "scrolled by hand"))
        scroller_js(driver, "s.dispatchEvent(new KeyboardEvent('keydown', {key: 'Shift'})), s.scrollTop = arguments[0]",
                    tops[n] + 3)
        wait_for(lambda: len(log_lines(session, "scrolled by hand")) > seen, what="the seek")
        assert log_lines(session, "scrolled by hand")[-1].endswith(f", offset {PARAGRAPH_OFFSETS[n]}")


def test_starting_with_the_reading_line_under_the_toolbar_starts_at_the_text_there(session):
    driver = with_voice(session)
    start_from_main(driver)
    wait_status(driver, "listening")
    # Reading line 1.5 × 16 px from the top, in the toolbar strip, which stays over the text faded out.
    set_appearance(driver, font_size=16, line_height=1, reading_line=0.1)
    reading_line = driver.execute_script(
        "return parseFloat(getComputedStyle(document.querySelector('.no-scrollbar > div')).paddingTop)")
    strip = driver.execute_script(
        "return document.querySelector('[data-lumen-drag-region]').getBoundingClientRect().bottom")
    assert reading_line < strip
    tops = driver.execute_script(PARAGRAPH_TOPS, PARAGRAPH_OFFSETS)
    ActionChains(driver).send_keys(" ").perform()
    wait_status(driver, "ready")
    scroller_js(driver, "s.scrollTop = arguments[0]", tops[4] + 2)
    seen = len(log_lines(session, "start at scroll"))
    driver.find_element(By.TAG_NAME, "body").click()
    ActionChains(driver).send_keys(" ").perform()
    wait_for(lambda: len(log_lines(session, "start at scroll")) > seen, what="the restart")
    assert log_lines(session, "start at scroll")[-1].endswith(f", offset {PARAGRAPH_OFFSETS[4]}")


MARKS = """
const rect = (el) => el ? el.getBoundingClientRect().toJSON() : null;
const text = document.querySelector('.no-scrollbar .prompter-text');
const range = document.createRange();
range.setStart(text.firstChild, 0);
range.setEnd(text.firstChild, 1);
return {marker: rect(document.querySelector('.bg-clay')), status: rect(document.querySelector('p.prompter-text')),
        first: range.getClientRects()[0].toJSON(), width: innerWidth, height: innerHeight};
"""


def test_over_a_coloured_desktop_only_the_rounded_panel_shows_and_mirroring_flips_only_the_text(session):
    paint_desktop(session, DESKTOP)
    driver = session.drive()
    # Without a model the status line shows why, so both fixed layers are on screen.
    open_overlay(driver, BODY, {"align": "start", "mirror_horizontal": False, "mirror_vertical": False})
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "p.prompter-text"), what="the status line")
    window = overlay_window(session)
    # Nothing but the desktop behind the overlay: the main window goes down the screen.
    for other in session.visible_windows():
        if other != window:
            session.x("xdotool", "windowmove", str(other), "100", "350")
    session.x("xdotool", "mousemove", "5", "1075")
    time.sleep(0.5)
    pictures = artefact_dir()
    x, y, width, height = frame_geometry(session, window)

    def near(colour, expected, tolerance=12):
        return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))

    panel = tuple(round(0.2 * c) for c in DESKTOP)
    path = os.path.join(pictures, "overlay-over-desktop.png")
    # The first composited frame takes a moment after the window shows.
    shot = wait_for(lambda: (s := Screenshot(session, path)) and near(s.pixel(x + 20, y + height - 40), panel) and s,
                    timeout=20, interval=0.5, what="the panel on screen")

    # The rounded corners and everything around the window show the desktop; the panel is the desktop
    # under black at 80%.
    for px, py in [(x, y), (x + width - 1, y), (x, y + height - 1), (x + width - 1, y + height - 1),
                   (x + 2, y + 2), (x - 3, y + 50), (x + width + 3, y + 50)]:
        assert near(shot.pixel(px, py), DESKTOP), (px, py, shot.pixel(px, py))
    for px, py in [(x + 20, y + height - 40), (x + width - 30, y + 100), (x + 3, y + 110)]:
        assert near(shot.pixel(px, py), panel), (px, py, shot.pixel(px, py))

    before = driver.execute_script(MARKS)
    set_appearance(driver, mirror_horizontal=True, mirror_vertical=True)
    after = driver.execute_script(MARKS)
    assert after["marker"] == before["marker"] and after["status"] == before["status"]
    # The first character moved from the top left to the bottom right of the text.
    assert before["first"]["left"] < before["width"] / 2 < after["first"]["left"]
    assert after["first"]["top"] > before["first"]["top"]
    time.sleep(1.0)  # for the picture only: the composited frame follows the page a moment later
    Screenshot(session, os.path.join(pictures, "overlay-mirrored.png"))

    # The toolbar and the grip appear while the pointer is over the panel.
    session.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
    wait_for(lambda: driver.execute_script(
        "return getComputedStyle(document.querySelector('[data-lumen-drag-region]')).opacity") == "1",
        what="the toolbar to show")
    Screenshot(session, os.path.join(pictures, "overlay-toolbar.png"))


def test_a_script_shown_again_opens_at_its_top_and_a_deleted_one_closes_the_prompter(session):
    driver = with_voice(session)
    switch_to_page(driver, "/index.html")
    bodies = {"Alpha": BODY, "Bravo": BODY.replace("Paragraph", "Section")}
    ids = {}
    for title, body in bodies.items():
        ids[title] = invoke(driver, "create_script")["ok"]["id"]
        assert "ok" in invoke(driver, "save_script", {"id": ids[title], "title": title, "body": body})
    driver.refresh()

    def start(title):
        switch_to_page(driver, "/index.html")
        row = wait_for(lambda: driver.execute_script(
            "return [...document.querySelectorAll('aside button')].find((b) => b.textContent.trim().startsWith("
            "arguments[0])) || null", title), what=f"{title} in the list")
        row.click()
        wait_for(lambda: driver.execute_script(
            "const t = document.querySelector(\"textarea[aria-label='Script']\"); return t && t.value === arguments[0]",
            bodies[title]), what=f"the editor to show {title}")
        driver.find_element(By.XPATH, "//main//button[normalize-space()='Start']").click()
        switch_to_page(driver, "/overlay.html")
        wait_for(lambda: driver.execute_script(
            "const t = document.querySelector('.no-scrollbar .prompter-text');"
            " return t && t.textContent === arguments[0]", bodies[title]), what=f"the overlay to show {title}")
        wait_status(driver, "listening")
        return scroller_js(driver, "s.scrollTop")

    def scroll_by_hand(to):
        seen = len(log_lines(session, "scrolled by hand"))
        scroller_js(driver, "s.dispatchEvent(new KeyboardEvent('keydown', {key: 'Shift'})), s.scrollTop = arguments[0]",
                    to)
        wait_for(lambda: len(log_lines(session, "scrolled by hand")) > seen, what="the seek")
        assert scroller_js(driver, "s.scrollTop") == to

    assert start("Alpha") == 0
    scroll_by_hand(300)
    assert start("Bravo") == 0
    scroll_by_hand(200)
    # Shown again, Alpha starts over at its top, and so does listening.
    starts = len(log_lines(session, "start at scroll"))
    assert start("Alpha") == 0
    assert log_lines(session, "start at scroll")[starts:] == [log_lines(session, "start at scroll")[-1]]
    assert "start at scroll 0, offset 0" in log_lines(session, "start at scroll")[-1]

    # Deleted in the main window while shown: the prompter closes, as its Close button does, instead of
    # staying on top as an invisible window that takes the clicks meant for the main window.
    window = overlay_window(session)
    switch_to_page(driver, "/index.html")
    assert driver.execute_async_script(RECORD_FLOATS) is True
    assert "ok" in invoke(driver, "delete_script", {"id": ids["Alpha"]})
    wait_for(lambda: "IsUnMapped" in session.x("xwininfo", "-id", str(window)), timeout=10,
             what="the overlay window to be unmapped")
    wait_status(driver, "ready")
    wait_for(lambda: driver.execute_script("return window.__floats.includes(null)"), what="float null")
    assert invoke(driver, "overlay_script") == {"ok": None}
    starts = len(log_lines(session, "start at scroll"))
    assert start("Bravo") == 0
    wait_for(lambda: log_lines(session, "start at scroll")[starts:], what="Bravo's start")
    assert "start at scroll 0, offset 0" in log_lines(session, "start at scroll")[starts]

    # So does an id that never was a script's.
    assert invoke(driver, "overlay_open", {"scriptId": "no-such-script"}) == {"ok": None}
    wait_for(lambda: "IsUnMapped" in session.x("xwininfo", "-id", str(window)), timeout=10,
             what="the overlay window to be unmapped")
    assert invoke(driver, "overlay_script") == {"ok": None}
