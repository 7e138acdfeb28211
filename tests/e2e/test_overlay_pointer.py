"""The prompter's toolbar and resize grip show only while the pointer is over its panel, also after the
window manager has held the pointer, after the window was hidden under it and after another window came
up over it; a tap on the move grip or the resize grip moves and resizes nothing. Every pointer move,
press and key goes through the X server (xdotool), as a user's does; the page is only read.

A page keeps :hover where it last heard the pointer, and WebKit looks again at that point after each
scroll of the text. Here the text is scrolled as a reading scrolls it: the pacer's position is set as
scrollTop at the start of an animation frame, and the test sets one the same way."""
import time

from conftest import drag, wait_for
from pointer_world import COUNT_PRESSES, Cover, client_origin, pointer, tap_moves_nothing
from prompter_world import frame_geometry, open_overlay, overlay_window
from test_overlay import BODY, is_viewable, screen_point
from test_shell import invoke, switch_to_page

ROUNDS = 3
# Far from the prompter and from the main window, which stands in the middle of the screen.
AWAY = (5, 1075)

# Whether the toolbar strip and the grip show, and whether the panel counts the pointer over it.
SHOWN = """
const panel = document.querySelector('.group');
if (!panel) return null;
const opacity = (selector) => getComputedStyle(document.querySelector(selector)).opacity;
return {hover: panel.matches(':hover'), toolbar: opacity('[data-lumen-drag-region]'),
        grip: opacity('[data-lumen-resize-grip]')};
"""
HIDDEN = {"hover": False, "toolbar": "0", "grip": "0"}
OVER = {"hover": True, "toolbar": "1", "grip": "1"}
SCROLL_IN_A_FRAME = """
const [to, done] = arguments;
requestAnimationFrame(() => { document.querySelector('.no-scrollbar').scrollTop = to; done(); });
"""


def shown(driver):
    return driver.execute_script(SHOWN)


def wait_shown(driver, state, what):
    try:
        wait_for(lambda: shown(driver) == state, timeout=15, what=what)
    except AssertionError:
        raise AssertionError(f"{what}: the page shows {shown(driver)}") from None


def holds(driver, state, seconds, what):
    """The page shows `state` at every look for `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        now = shown(driver)
        if now != state:
            raise AssertionError(f"{what}: the page shows {now}")
        time.sleep(0.1)


def hover_panel(session, driver, window):
    x, y, width, height = frame_geometry(session, window)
    session.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
    wait_shown(driver, OVER, "the toolbar while the pointer is over the panel")


def inside(point, geometry):
    x, y, width, height = geometry
    return x <= point[0] < x + width and y <= point[1] < y + height


def test_a_resize_released_outside_at_the_least_size_hides_the_toolbar_once_the_pointer_is_away(session):
    driver = session.drive()
    open_overlay(driver, BODY)
    window = overlay_window(session)
    for n in range(ROUNDS):
        session.x("xdotool", "windowsize", str(window), "640", "220")
        wait_for(lambda: frame_geometry(session, window)[2:] == (640, 220), what="the prompter at its first size")
        hover_panel(session, driver, window)
        x, _, _, _ = frame_geometry(session, window)
        start = screen_point(session, driver, "[data-lumen-resize-grip]", 0.7, 0.7)
        # Left past the window's left edge: the window stops at its least size and the pointer goes on.
        drag(session, start, (x - 60 - start[0], -120), lambda: frame_geometry(session, window)[2:] != (640, 220))
        least = wait_for(lambda: (g := frame_geometry(session, window)) and g[2:] == (320, 120) and g,
                         what="the prompter at its least size")
        assert not inside(pointer(session), least), f"round {n}: released over the window"
        session.x("xdotool", "mousemove", *map(str, AWAY))
        wait_shown(driver, HIDDEN, f"round {n}: the toolbar and the grip to hide")

    # A drag that ends over the panel leaves the toolbar shown.
    session.x("xdotool", "windowsize", str(window), "640", "220")
    wait_for(lambda: frame_geometry(session, window)[2:] == (640, 220), what="the prompter at its first size")
    hover_panel(session, driver, window)
    before = frame_geometry(session, window)
    drag(session, screen_point(session, driver, "[data-lumen-drag-region] > [data-lumen-drag-region]"), (80, 60),
         lambda: frame_geometry(session, window)[:2] != before[:2])
    wait_for(lambda: inside(pointer(session), frame_geometry(session, window)),
             what="the pointer over the moved window")
    holds(driver, OVER, 1.5, "after a move released over the panel")


def test_a_prompter_closed_by_escape_under_the_pointer_opens_again_without_its_toolbar(session):
    driver = session.drive()
    open_overlay(driver, BODY)
    overlay = driver.current_window_handle
    window = overlay_window(session)
    (main_window,) = [w for w in session.visible_windows() if w != window]
    switch_to_page(driver, "/index.html")
    # The editor keeps the text it opened with; opened afresh it shows the stored script.
    driver.refresh()
    wait_for(lambda: driver.execute_script(
        "const t = document.querySelector(\"textarea[aria-label='Script']\"); return t && t.value === arguments[0]",
        BODY), what="the editor to show the script")
    rect = driver.execute_script(
        "return [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Start')"
        ".getBoundingClientRect().toJSON()")
    left, top = client_origin(session, main_window)
    start_button = (int(left + rect["left"] + rect["width"] / 2), int(top + rect["top"] + rect["height"] / 2))
    assert not inside(start_button, frame_geometry(session, window)), "Start lies under the prompter"
    driver.switch_to.window(overlay)

    for n in range(ROUNDS):
        wait_for(lambda: int(session.x("xdotool", "getwindowfocus").strip() or 0) == window,
                 what="the prompter to have the input focus")
        hover_panel(session, driver, window)
        session.x("xdotool", "key", "Escape")
        wait_for(lambda: not is_viewable(session, window), what="the prompter to close")
        assert invoke(driver, "overlay_script") == {"ok": None}

        session.x("xdotool", "mousemove", *map(str, start_button), "click", "1")
        wait_for(lambda: is_viewable(session, window), what="the prompter to open again")
        wait_for(lambda: driver.execute_script(
            "const t = document.querySelector('.no-scrollbar .prompter-text');"
            " return t && t.textContent === arguments[0]", BODY), what="the prompter to show the script")
        assert not inside(pointer(session), frame_geometry(session, window))
        wait_shown(driver, HIDDEN, f"round {n}: the prompter without its toolbar")
        driver.execute_async_script(SCROLL_IN_A_FRAME, 60)
        wait_for(lambda: driver.execute_script("return document.querySelector('.no-scrollbar').scrollTop") == 60,
                 what="the text to scroll")
        holds(driver, HIDDEN, 2.0, f"round {n}: while the text scrolls")


def test_a_window_that_comes_up_over_the_pointer_hides_the_toolbar(session):
    driver = session.drive()
    open_overlay(driver, BODY)
    window = overlay_window(session)
    for n in range(ROUNDS):
        hover_panel(session, driver, window)
        cover = Cover(session, pointer(session))
        wait_shown(driver, HIDDEN, f"round {n}: the toolbar once a window covers the pointer")
        session.x("xdotool", "mousemove", *map(str, AWAY))
        cover.close()
        holds(driver, HIDDEN, 1.0, f"round {n}: with the covering window gone and the pointer away")


MOVE_GRIP = "[data-lumen-drag-region] > [data-lumen-drag-region]"
RESIZE_GRIP = "[data-lumen-resize-grip]"


def test_a_tap_on_a_grip_moves_and_resizes_nothing_and_drags_still_do(session):
    driver = session.drive()
    open_overlay(driver, BODY)
    driver.execute_script(COUNT_PRESSES)
    window = overlay_window(session)
    for n in range(ROUNDS):
        for name, selector in (("the move grip", MOVE_GRIP), ("the resize grip", RESIZE_GRIP)):
            hover_panel(session, driver, window)
            tap_moves_nothing(session, driver, window, screen_point(session, driver, selector, 0.7, 0.7),
                              f"round {n}: {name}")

    hover_panel(session, driver, window)
    before = frame_geometry(session, window)
    drag(session, screen_point(session, driver, MOVE_GRIP), (80, 60),
         lambda: frame_geometry(session, window)[:2] != before[:2])
    moved = wait_for(lambda: (g := frame_geometry(session, window)) and g[0] - before[0] >= 70 and g,
                     what="the prompter to move by about the drag")
    assert abs(moved[1] - before[1] - 60) <= 10 and moved[2:] == before[2:], (before, moved)
    hover_panel(session, driver, window)
    drag(session, screen_point(session, driver, RESIZE_GRIP, 0.7, 0.7), (60, 40),
         lambda: frame_geometry(session, window)[2:] != before[2:])
    grown = wait_for(lambda: (g := frame_geometry(session, window)) and g[2] - before[2] >= 50 and g,
                     what="the prompter to grow by about the drag")
    assert abs(grown[3] - before[3] - 40) <= 10 and grown[:2] == moved[:2], (moved, grown)
