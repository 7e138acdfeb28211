"""The greeting fits whatever room the main area has: at the least window size and a little above it,
with the style panel open, every part of it lies inside the main area, no word of it is broken, its
buttons take a press at their centres and their icons keep their size, in the light and dark schemes."""
import pytest
from selenium.webdriver.common.by import By

from conftest import wait_for
from main_window_page import open_main, press, screenshot

# Every part of the empty state and where it lies; each text's words, each with the number of
# boxes it is drawn in (more than one: broken inside the word).
MEASURE = """
const main = document.querySelector('main');
const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const words = (e) => {
  const out = [];
  const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let node; (node = walk.nextNode());) {
    for (const m of node.textContent.matchAll(/\\S+/g)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      out.push([m[0], new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size]);
    }
  }
  return out;
};
const parts = [...main.querySelectorAll('p, h1, button, svg')];
return {
  window: [innerWidth, innerHeight],
  main: box(main),
  parts: parts.map((e) => [e.tagName.toLowerCase(), (e.textContent || '').trim(), box(e)]),
  broken: parts.filter((e) => e.tagName !== 'svg').flatMap(words).filter(([, lines]) => lines > 1),
  icons: [...main.querySelectorAll('button svg')].map((s) => [s.getBoundingClientRect().width, s.getBoundingClientRect().height]),
  buttons: [...main.querySelectorAll('button')].map((b) => {
    const r = b.getBoundingClientRect();
    return [b.textContent, Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }),
};
"""


def resize(session, driver, width, height):
    (window,) = session.visible_windows()
    session.x("xdotool", "windowsize", str(window), str(width), str(height))
    wait_for(lambda: driver.execute_script("return [innerWidth, innerHeight]") == [width, height],
             what=f"the window at {width} x {height}")
    return window


@pytest.mark.parametrize("scheme", ["light", "dark"])
def test_the_empty_state_fits_beside_the_style_panel(session, scheme):
    driver = open_main(session, env={"GTK_THEME": "Adwaita:dark"} if scheme == "dark" else None)
    wait_for(lambda: driver.find_elements(By.TAG_NAME, "h1"), what="the empty state")
    press(driver, "Text style")
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ".prompter-text"), what="the style panel")
    # A press on a button of the empty state is noted and goes no further, so the view stays.
    driver.execute_script(
        """
        window.__pressed = [];
        addEventListener('click', (e) => {
          const b = e.target.closest('main button');
          if (b) { __pressed.push(b.textContent); e.stopPropagation(); }
        }, true);
        """)
    for width, height in ((760, 520), (900, 600)):
        window = resize(session, driver, width, height)
        # The layout follows the new size within a frame or two.
        found = wait_for(lambda: (m := driver.execute_script(MEASURE)) and m["main"][2] - m["main"][0] == width - 288 - 320
                         and m, what="the main area between the sidebar and the panel")
        screenshot(session, f"{scheme}-empty-{width}x{height}")
        left, top, right, bottom = found["main"]
        assert (top, bottom) == (0, height), found["main"]
        outside = [(tag, text[:30], b) for tag, text, b in found["parts"]
                   if b[0] < left - 0.5 or b[1] < top - 0.5 or b[2] > right + 0.5 or b[3] > bottom + 0.5]
        assert outside == [], found
        assert found["broken"] == [], found["broken"]
        assert found["icons"] == [[16, 16], [16, 16]]
        driver.execute_script("__pressed.length = 0")
        for _, x, y in found["buttons"]:
            session.x("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")
        wait_for(lambda: len(driver.execute_script("return __pressed")) == 2, what="both presses")
        assert driver.execute_script("return __pressed") == ["Write a new script", "Import a text file"]
