"""The main window and the pointer, as a user meets them through the X server: a tap on a drag area is a
click and moves nothing; a real drag moves the window."""
from conftest import drag, wait_for
from main_window_page import open_main, seed_scripts
from pointer_world import COUNT_PRESSES, client_origin, tap_moves_nothing, window_box

KEYNOTE = ("0f8fad5b-d9cb-469f-a165-70867728950e", "Keynote", "Good morning and welcome to the show", 3000)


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
