"""The main window and the pointer, as a user meets them through the X server: once the file chooser has
come up over the pointer and gone, with the pointer left outside, nothing in the page stays hovered and
no tooltip stays; a tap on a drag area is a click and moves nothing; a real drag moves the window."""
from conftest import drag, wait_for
from main_window_page import button, open_main, rows, seed_scripts
from pointer_world import COUNT_PRESSES, client_origin, pointer, tap_moves_nothing, window_box
from test_main_window import choose_file_in_dialog

KEYNOTE = ("0f8fad5b-d9cb-469f-a165-70867728950e", "Keynote", "Good morning and welcome to the show", 3000)

# What the page counts the pointer over, and whether a tooltip shows.
HOVERED = """
return {hovered: [...document.querySelectorAll(':hover')].map((e) => e.getAttribute('aria-label') || e.tagName),
        tooltip: document.querySelector('[role=tooltip]') !== null};
"""
LEFT = {"hovered": [], "tooltip": False}


def screen_point(session, window, driver, element, fx=0.5, fy=0.5):
    rect = driver.execute_script("return arguments[0].getBoundingClientRect().toJSON()", element)
    left, top = client_origin(session, window)
    return int(left + rect["left"] + fx * rect["width"]), int(top + rect["top"] + fy * rect["height"])


def chooser(session):
    return wait_for(lambda: session.x("xdotool", "search", "--onlyvisible", "--name", "^Open File$").split(),
                    what="the file chooser")[0]


def outside_main_on(session, dialog, main):
    """A point of the chooser that lies outside the main window."""
    dx, dy, dw, dh = window_box(session, dialog)
    mx, my, mw, mh = window_box(session, main)
    for point in ((dx + dw // 2, dy + 4), (dx + dw // 2, dy + dh - 4), (dx + 4, dy + dh // 2),
                  (dx + dw - 4, dy + dh // 2)):
        if not (mx <= point[0] < mx + mw and my <= point[1] < my + mh):
            return point
    raise AssertionError(f"the chooser {dx, dy, dw, dh} lies within the main window {mx, my, mw, mh}")


def test_after_the_file_chooser_nothing_stays_hovered_with_the_pointer_outside(session, tmp_path):
    notes = tmp_path / "Board update.txt"
    notes.write_text("First quarter went well.\n")
    driver = open_main(session)
    (main,) = session.visible_windows()
    for closing in ("Escape", "a chosen file"):
        anchor = button(driver, "Import a text file", "aside")
        session.x("xdotool", "mousemove", *map(str, screen_point(session, main, driver, anchor)))
        wait_for(lambda: driver.execute_script(HOVERED)["tooltip"], what="the tooltip of the import button")
        session.x("xdotool", "click", "1")
        dialog = chooser(session)
        # Onto the chooser where it reaches past the main window, at a hand's pace.
        to = outside_main_on(session, dialog, main)
        start = pointer(session)
        for step in range(1, 11):
            session.x("xdotool", "mousemove", str(start[0] + (to[0] - start[0]) * step // 10),
                      str(start[1] + (to[1] - start[1]) * step // 10))
        if closing == "Escape":
            session.x("xdotool", "key", "Escape")
            wait_for(lambda: not session.x("xdotool", "search", "--onlyvisible", "--name", "^Open File$").split(),
                     what="the file chooser to close")
        else:
            choose_file_in_dialog(session, str(notes))
            wait_for(lambda: rows(driver) and rows(driver)[0][0] == "Board update", what="the imported script")
        mx, my, mw, mh = window_box(session, main)
        px, py = pointer(session)
        assert not (mx <= px < mx + mw and my <= py < my + mh), "the pointer is over the main window"
        try:
            wait_for(lambda: driver.execute_script(HOVERED) == LEFT, what="the page to hear that the pointer left")
        except AssertionError:
            raise AssertionError(f"closed by {closing}: {driver.execute_script(HOVERED)}") from None


def region_point(session, window, driver, selector, fx, fy):
    """A screen point on a drag region's own background (not on anything inside it)."""
    x, y, on_region = driver.execute_script(
        """
        const r = document.querySelector(arguments[0]).getBoundingClientRect();
        const x = r.left + arguments[1] * r.width, y = r.top + arguments[2] * r.height;
        return [x, y, document.elementFromPoint(x, y).hasAttribute('data-lumen-drag-region')];
        """, selector, fx, fy)
    assert on_region, f"({x}, {y}) of {selector} is not the drag region's own background"
    left, top = client_origin(session, window)
    return int(left + x), int(top + y)


def test_a_tap_on_a_drag_area_moves_nothing_and_a_drag_moves_the_window(session):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    wait_for(lambda: driver.find_elements("css selector", "main header[data-lumen-drag-region]"), what="the editor")
    driver.execute_script(COUNT_PRESSES)
    (main,) = session.visible_windows()
    areas = {
        "the brand area": ("aside > [data-lumen-drag-region]:nth-of-type(2)", 0.95, 0.5),
        "the sidebar's top strip": ("aside > [data-lumen-drag-region]:nth-of-type(1)", 0.1, 0.5),
        "the editor's header": ("main header", 0.3, 0.5),
    }
    for name, (selector, fx, fy) in areas.items():
        for n in range(2):
            tap_moves_nothing(session, driver, main, region_point(session, main, driver, selector, fx, fy),
                              f"{name}, tap {n + 1}")

    before = window_box(session, main)
    start = region_point(session, main, driver, areas["the brand area"][0], 0.95, 0.5)
    drag(session, start, (100, 60), lambda: window_box(session, main)[:2] != before[:2])
    moved = wait_for(lambda: (b := window_box(session, main)) and b[0] - before[0] >= 90 and b,
                     what="the window to move by about the drag")
    assert abs(moved[0] - before[0] - 100) <= 10 and abs(moved[1] - before[1] - 60) <= 10, (before, moved)
    assert moved[2:] == before[2:]
