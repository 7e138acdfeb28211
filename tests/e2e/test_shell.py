"""What a user of the program sees of the shell: windows, pages, policy, command channel, plugins."""
import base64
import hashlib
import json
import os
import re
import subprocess
import time

import pytest

from conftest import PROBE, SOURCE_DIR, wait_for

EXPECTED_POLICY_START = ("default-src 'self'; script-src 'self'")
PAGE_SCRIPTS = ["ipc.js", "event.js", "window.js"]


def script_hashes():
    out = []
    for name in PAGE_SCRIPTS:
        with open(os.path.join(SOURCE_DIR, "shell", "gtk", "page", name), "rb") as f:
            out.append("'sha256-" + base64.b64encode(hashlib.sha256(f.read()).digest()).decode() + "'")
    return out


def invoke(driver, command, args=None):
    """Calls a command from the current window's page; returns {"ok": answer} or {"error": failure}."""
    return driver.execute_async_script(
        """
        const [command, args, done] = arguments;
        window.__LUMEN_SHELL__.invoke(command, args).then(
          (value) => done({ok: value === undefined ? null : value}),
          (error) => done({error: error}));
        """, command, args or {})


def switch_to_page(driver, path):
    for handle in driver.window_handles:
        driver.switch_to.window(handle)
        if driver.execute_script("return location.pathname") == path:
            return handle
    raise AssertionError(f"no window shows {path}")


def wait_started(session, count=1):
    return wait_for(lambda: len(session.visible_windows()) == count and session.visible_windows(), timeout=30,
                    what=f"{count} visible program window(s)")


def test_both_windows_load_their_pages_and_only_main_shows(session):
    driver = session.drive()
    assert len(driver.window_handles) == 2
    switch_to_page(driver, "/index.html")
    assert driver.execute_script("return location.href") == "lumen://localhost/index.html"
    assert driver.execute_script("return document.visibilityState") == "visible"
    assert driver.execute_script("return document.documentElement.lang") == "en"
    assert driver.execute_script("return !!document.getElementById('root')")
    switch_to_page(driver, "/overlay.html")
    assert driver.execute_script("return document.visibilityState") == "hidden"
    assert driver.execute_script("return document.body.classList.contains('overlay')")
    # Module scripts and the style sheet came from the embedded table with usable types.
    assert driver.execute_script("return document.styleSheets.length") >= 1

    (main,) = wait_started(session)
    assert session.geometry(main) == (1100, 720)
    props = session.x("xprop", "-id", str(main))
    assert '_NET_WM_NAME(UTF8_STRING) = "Lumenscrivet"' in props
    assert "program specified minimum size: 760 by 520" in props


def test_overlay_window_properties(session):
    driver = session.drive(binary=PROBE)
    switch_to_page(driver, "/index.html")
    assert invoke(driver, "e2e_show", {"label": "overlay"}) == {"ok": None}
    windows = wait_started(session, 2)
    overlay = next(w for w in windows if session.geometry(w) == (640, 220))
    props = wait_for(lambda: (p := session.x("xprop", "-id", str(overlay))) and "_NET_WM_STATE_ABOVE" in p and p,
                     what="the overlay's window-manager state")
    assert '_NET_WM_NAME(UTF8_STRING) = "Lumenscrivet"' in props
    for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
        assert state in props
    assert "_NET_WM_DESKTOP(CARDINAL) = 4294967295" in props
    # Motif hints: functions move|resize|close (no minimise or maximise), no decorations.
    motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props).group(1)
    flags, functions, decorations = [int(v, 0) for v in motif.split(",")[:3]]
    assert flags & 2 and decorations == 0
    assert flags & 1 and not functions & (8 | 16)
    assert "program specified minimum size: 320 by 120" in props
    assert "Depth: 32" in session.x("xwininfo", "-id", str(overlay))
    switch_to_page(driver, "/overlay.html")
    assert driver.execute_script("return document.visibilityState") == "visible"


def test_policy_header_and_refused_inline_script(session):
    driver = session.drive()
    switch_to_page(driver, "/index.html")
    report = driver.execute_async_script(
        """
        const done = arguments[0];
        const seen = [];
        document.addEventListener('securitypolicyviolation', (e) => seen.push(
            {policy: e.originalPolicy, directive: e.effectiveDirective}));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.head.appendChild(s);
        const fetched = fetch('lumen://localhost/index.html').then(() => 'loaded', () => 'refused');
        fetched.then((f) => setTimeout(() => done({ran: !!window.__inlineRan, seen, fetched: f}), 300));
        """)
    assert report["ran"] is False
    assert report["fetched"] == "refused"
    assert report["seen"], "the inline script raised no policy violation"
    expected = ("default-src 'self'; script-src 'self' " + " ".join(script_hashes()) +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; connect-src 'none'")
    assert report["seen"][0]["policy"] == expected
    assert any(v["directive"].startswith("script-src") for v in report["seen"])


def test_command_channel_refusals_and_events(session):
    driver = session.drive()
    for page in ("/index.html", "/overlay.html"):
        switch_to_page(driver, page)
        for command in ("plugin:window|set_size", "plugin:updater|check", "plugin:window-state|restore_state",
                        "plugin:dialog|save"):
            assert invoke(driver, command, {}) == {"error": f"Command {command} not allowed by ACL"}
        assert invoke(driver, "no_such_command") == {"error": "command no_such_command not found"}
        assert invoke(driver, "plugin:window|internal_toggle_maximize") == {"ok": None}

    switch_to_page(driver, "/index.html")
    result = driver.execute_async_script(
        """
        const done = arguments[0];
        const shell = window.__LUMEN_SHELL__;
        const got = [];
        shell.listen('e2e-ping', (e) => got.push(e.payload)).then(async (unlisten) => {
          await shell.invoke('plugin:event|emit', {event: 'e2e-ping', payload: {n: 1}});
          await new Promise((r) => setTimeout(r, 200));
          await unlisten();
          await shell.invoke('plugin:event|emit', {event: 'e2e-ping', payload: {n: 2}});
          await new Promise((r) => setTimeout(r, 200));
          done(got);
        }, (e) => done(['listen failed', e]));
        """)
    assert result == [{"n": 1}]


def test_pages_never_leave_the_program_origin(session):
    driver = session.drive()
    switch_to_page(driver, "/index.html")
    opened = driver.execute_script("return window.open('lumen://localhost/overlay.html') === null")
    driver.execute_script("location.href = 'https://example.invalid/'")
    time.sleep(0.5)
    assert driver.execute_script("return location.href") == "lumen://localhost/index.html"
    assert opened
    assert len(driver.window_handles) == 2


def test_page_log_reaches_the_log_file_with_its_layout(session):
    driver = session.drive()
    switch_to_page(driver, "/overlay.html")
    driver.execute_async_script(
        """
        const done = arguments[0];
        const shell = window.__LUMEN_SHELL__;
        shell.log('debug', 'dropped line').then(() => shell.log('info', 'follow loop says hi')).then(done, done);
        """)
    text = wait_for(lambda: os.path.exists(session.log_file) and open(session.log_file).read(), what="the log file")
    lines = text.splitlines()
    assert len(lines) == 1, lines
    assert re.fullmatch(r"\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[webview\]\[INFO\] (\S+: )?follow loop says hi",
                        lines[0]), lines[0]
    assert "dropped line" not in text
    assert lines[0] in session.output(session.driver_process)


def test_second_launch_focuses_main_and_exits_zero(session):
    first = session.launch()
    (main,) = wait_started(session)
    session.x("xdotool", "windowminimize", str(main))
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" in session.x("xprop", "-id", str(main), "_NET_WM_STATE"),
             what="the main window to be minimised")
    second = session.launch("some", "arguments")
    assert second.wait(20) == 0
    assert wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in session.x("xprop", "-id", str(main), "_NET_WM_STATE"),
                    what="the main window to come back")
    wait_for(lambda: session.x("xdotool", "getactivewindow").strip() == str(main), what="the main window's focus")
    assert session.visible_windows() == [main]
    assert first.poll() is None
    assert "Lumenscrivet" not in session.output(second)


def test_closing_main_exits_zero_and_state_is_restored_with_overlay_hidden(session):
    first = session.launch()
    (main,) = wait_started(session)
    session.x("xdotool", "windowsize", str(main), "900", "600")
    wait_for(lambda: session.geometry(main) == (900, 600), what="the resize")
    session.x("wmctrl", "-i", "-c", hex(main))
    assert first.wait(20) == 0

    with open(os.path.join(session.data_dir, ".window-state.json")) as f:
        saved = json.load(f)
    assert set(saved) == {"main", "overlay"}
    assert saved["main"]["width"] == 900 and saved["main"]["height"] == 600
    assert all("visible" not in entry for entry in saved.values())

    again = session.launch()
    (main,) = wait_started(session)
    wait_for(lambda: session.geometry(main) == (900, 600), what="the restored size")
    time.sleep(1)
    assert session.visible_windows() == [main]
    session.x("wmctrl", "-i", "-c", hex(main))
    assert again.wait(20) == 0


def test_without_a_display_one_error_record_and_status_zero(session):
    env = dict(session.env)
    del env["DISPLAY"]
    process = session.launch(env=env)
    assert process.wait(30) == 0
    failures = [line for line in session.output(process).splitlines() if "Lumenscrivet failed to start: " in line]
    assert len(failures) == 1
    assert re.match(r"\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[lumenscrivet_desktop\]\[ERROR\] Lumenscrivet failed to "
                    r"start: .+", failures[0])
