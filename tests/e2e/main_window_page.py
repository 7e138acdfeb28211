"""Helpers for driving the main window as a user does: find things by their visible text or name,
wait for the page to settle, read the stored files, and keep screenshots beside the test log."""
import json
import os
import subprocess
import time

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By

from conftest import wait_for
from test_shell import switch_to_page

SHOTS_DIR = os.path.join(os.environ.get("LUMEN_BINARY_DIR", "/tmp"), "e2e-screens", "main_window")


def open_main(session, env=None, binary=None, cwd=None):
    """The program under WebDriver, switched to the main window's page once its content is drawn."""
    if env:
        session.env.update(env)
    driver = session.drive(binary=binary, cwd=cwd)
    switch_to_page(driver, "/index.html")
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "aside"), what="the sidebar")
    return driver


def _named(driver, name, within):
    try:
        return [b for b in driver.find_elements(By.CSS_SELECTOR, f"{within} button")
                if b.is_displayed() and (b.get_attribute("aria-label") == name or b.text == name)]
    except StaleElementReferenceException:
        return []  # the page redrew while we looked: look again


def button(driver, name, within="body"):
    """The one visible button inside `within` (a CSS selector) whose text or accessible name is `name`."""
    found = wait_for(lambda: _named(driver, name, within), what=f"the button {name!r}")
    assert len(found) == 1, f"{len(found)} buttons named {name!r}"
    return found[0]


def press(driver, name, within="body"):
    """Clicks the button named `name`, looking it up again when the page redrew it meanwhile."""
    def clicked():
        try:
            button(driver, name, within).click()
            return True
        except StaleElementReferenceException:
            return False
    wait_for(clicked, what=f"a click on {name!r}")


def rows(driver):
    """The script list as (title, count line, highlighted) tuples, read in one step of the page."""
    return [tuple(row) for row in driver.execute_script(
        """
        return [...document.querySelectorAll('nav button')].map((row) => {
          const [title, count] = row.querySelectorAll('span');
          return [title.textContent, count.textContent, row.getAttribute('aria-current') === 'true'];
        });
        """)]


def stored_scripts(session):
    folder = os.path.join(session.data_dir, "scripts")
    if not os.path.isdir(folder):
        return {}
    out = {}
    for name in os.listdir(folder):
        if name.endswith(".json"):
            with open(os.path.join(folder, name)) as f:
                record = json.load(f)
            out[record["id"]] = record
    return out


def stored_appearance(session):
    path = os.path.join(session.data_dir, "appearance.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def seed_scripts(session, scripts):
    """Writes script files as the program stores them, before it starts: (id, title, body, updated_ms)."""
    folder = os.path.join(session.data_dir, "scripts")
    os.makedirs(folder, exist_ok=True)
    for script_id, title, body, updated_ms in scripts:
        record = {"id": script_id, "title": title, "body": body, "updated_ms": updated_ms}
        with open(os.path.join(folder, script_id + ".json"), "w") as f:
            json.dump(record, f, indent=2)


def editor_fields(driver):
    title = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "input[aria-label=Title]"), what="the editor")[0]
    return title, driver.find_element(By.CSS_SELECTOR, "textarea")


def count_line(driver):
    return driver.find_element(By.CSS_SELECTOR, "main input + p").text


def focused(driver):
    """The focused element's tag and accessible name or text."""
    return driver.execute_script(
        "const e = document.activeElement; return [e.tagName.toLowerCase(), e.getAttribute('aria-label') || e.textContent]")


def type_into(element, text):
    element.click()
    element.send_keys(text)


def screenshot(session, name):
    """Saves the main window as the X server shows it; the path is printed so a failing run shows
    where the pictures are."""
    os.makedirs(SHOTS_DIR, exist_ok=True)
    path = os.path.join(SHOTS_DIR, f"{name}.png")
    main = max(session.visible_windows(), key=lambda w: session.geometry(w)[0])
    subprocess.run(["import", "-window", str(main), path], env=session.env, timeout=30, check=True,
                   capture_output=True)
    print(f"screenshot: {path}")
    return path


def pause(seconds):
    time.sleep(seconds)
