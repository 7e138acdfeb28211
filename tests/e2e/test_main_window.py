"""The main window as a user meets it: the library, the editor and its autosave, import through the
real file chooser, the style panel, tooltips, the context menu, the update notice, and the look in
the light and dark schemes."""
from selenium.webdriver.common.by import By

from conftest import wait_for
from main_window_page import button, open_main, rows, screenshot


def test_empty_state_greets_with_the_date_and_both_ways_to_begin(session):
    driver = open_main(session)
    heading = wait_for(lambda: driver.find_elements(By.TAG_NAME, "h1"), what="the empty state")[0]
    assert heading.text == "What are you saying today?"
    date = driver.execute_script("return document.querySelector('main p').textContent")
    expected = driver.execute_script(
        "return new Date().toLocaleDateString(undefined, {weekday: 'long', month: 'long', day: 'numeric'})")
    assert date == expected
    for name in ("Write a new script", "Import a text file"):
        assert button(driver, name, "main").is_displayed()
        assert button(driver, name, "aside").is_displayed()
    assert rows(driver) == []
    screenshot(session, "light-empty")
