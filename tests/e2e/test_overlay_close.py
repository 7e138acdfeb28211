"""The overlay window as its user meets it through the real program: Start opens it, the window manager's
close only hides it (the program goes on, every page hears `float` null, the script is forgotten), and
the next open shows the same window again. And a pacer answer as a page receives it."""
from conftest import wait_for
from test_shell import invoke, switch_to_page, wait_started


def listen_to_float(driver):
    driver.execute_async_script(
        """
        const done = arguments[0];
        window.__floats = [];
        window.__LUMEN_SHELL__.listen('float', (e) => window.__floats.push(e.payload)).then(() => done(), done);
        """)


def floats(driver):
    return driver.execute_script("return window.__floats")


def test_window_manager_close_only_hides_the_overlay(session):
    driver = session.drive()
    main_handle = switch_to_page(driver, "/index.html")
    listen_to_float(driver)
    # Scripts that exist: the prompter closes itself on one it cannot fetch.
    first, second = (invoke(driver, "create_script")["ok"]["id"] for _ in range(2))
    assert invoke(driver, "overlay_open", {"scriptId": first}) == {"ok": None}
    windows = wait_started(session, 2)
    overlay = next(w for w in windows if session.geometry(w) == (640, 220))
    (main,) = [w for w in windows if w != overlay]
    assert invoke(driver, "overlay_script") == {"ok": first}
    assert floats(driver) == []  # `float` with an id goes to the overlay only

    session.x("wmctrl", "-i", "-c", hex(overlay))
    wait_for(lambda: session.visible_windows() == [main], what="the overlay to hide")
    wait_for(lambda: floats(driver) == [None], what="float null in the main window")
    assert invoke(driver, "overlay_script") == {"ok": None}
    assert all(p.poll() is None for p in session.processes), "a process ended"

    # Shown again: the same window, still holding its page.
    assert invoke(driver, "overlay_open", {"scriptId": second}) == {"ok": None}
    wait_for(lambda: sorted(session.visible_windows()) == sorted([main, overlay]), what="the same overlay again")
    assert invoke(driver, "overlay_script") == {"ok": second}
    switch_to_page(driver, "/overlay.html")
    assert driver.execute_script("return document.visibilityState") == "visible"
    driver.switch_to.window(main_handle)


def test_pacer_tick_reaches_the_page_as_the_shortest_decimal(session):
    driver = session.drive()
    switch_to_page(driver, "/index.html")
    assert invoke(driver, "pacer_start", {"lineHeight": 40, "position": 0.1, "readingSpeed": 100}) == {"ok": None}
    # 0.1 as a single is 0.100000001490116...: the page gets 0.1 itself, what the page would have written.
    assert driver.execute_async_script(
        """
        const done = arguments[0];
        window.__LUMEN_SHELL__.invoke('pacer_tick', {nowMs: 0}).then((v) => done([v, v === 0.1]), (e) => done(e));
        """) == [0.1, True]
    assert invoke(driver, "pacer_stop") == {"ok": None}
    assert invoke(driver, "pacer_tick", {"nowMs": 16}) == {"ok": None}
