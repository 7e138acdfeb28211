"""A script long enough that the prompter's text stands taller than 16.7 million px, past which the engine's
coordinates step by 2 px as the text scrolls. Nothing in the text's layout changes while it only scrolls:
a hand scroll through the X server stays where the wheel takes it, and following a reading lays the text
out anew never. A real new layout (another alignment) is still measured, and the place kept through it."""
import re

from conftest import wait_for
from prompter_world import Microphone, log_lines, long_prose, open_overlay, program_with_model, word_offsets
from test_overlay import screen_point
from test_reading_place import DISTANCE, PLACE
from test_shell import invoke, switch_to_page

# Every animation frame's scroll position, with the count of whole-text measurements of the prompter's
# text (its lines measured anew) so far.
RECORDER = """
const text = document.querySelector('.no-scrollbar .prompter-text');
const scroller = document.querySelector('.no-scrollbar');
const record = window.__tall = {frames: [], layouts: 0};
const select = Range.prototype.selectNodeContents;
Range.prototype.selectNodeContents = function (node) {
  if (node === text.firstChild) record.layouts += 1;
  return select.call(this, node);
};
const frame = () => {
  record.frames.push([scroller.scrollTop, record.layouts]);
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
return text.offsetHeight;
"""

# Reading positions at 2.5 words a second, sent from the main window's page as the listening worker sends them.
FEEDER = """
const [scriptId, offsets] = arguments;
const shell = window.__LUMEN_SHELL__;
let word = 0;
const timer = setInterval(() => {
  if (word >= offsets.length) return clearInterval(timer);
  shell.emit('position', {script_id: scriptId, word, offset: offsets[word], generation: 4294967295});
  word += 1;
}, 400);
"""

def frames(driver, since=0):
    return driver.execute_script("return window.__tall.frames")[since:]


def test_scrolling_and_following_a_tall_text_lay_it_out_anew_never(session):
    Microphone(session)
    driver = session.drive(binary=program_with_model(session.root))
    driver.set_script_timeout(120)
    script_id = open_overlay(driver, long_prose(1_000_000), {"font_size": 120})
    wait_for(lambda: invoke(driver, "voice_status")["ok"]["state"] == "listening", timeout=60, what="listening")
    overlay = driver.current_window_handle
    assert driver.execute_script(RECORDER) > 2**24

    # Wheel steps through the X server: the text only goes down, to where the wheel took it.
    x, y = screen_point(session, driver, ".no-scrollbar", 0.5, 0.6)
    session.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "30", "--delay", "30", "5")
    seek = wait_for(lambda: [re.search(r"scrolled by hand to (\d+), offset (\d+)", line)
                             for line in log_lines(session, "scrolled by hand")], timeout=30, what="the seek")[-1]
    wheeled = frames(driver)
    tops = [top for top, _ in wheeled]
    assert tops[-1] > 0 and tops[-1] == int(seek.group(1)), (tops[-1], seek.group(0))
    backs = [(a, b) for a, b in zip(tops, tops[1:]) if b < a]
    assert backs == [], f"the text went back up while the wheel took it down: {backs[:5]}"
    assert wheeled[-1][1] == 0, f"{wheeled[-1][1]} whole-text layouts while the wheel scrolled"

    # Following a reading from there: the text moves on, and is never laid out anew.
    offsets = word_offsets(driver, int(seek.group(2)), 10)
    switch_to_page(driver, "/index.html")
    driver.execute_script(FEEDER, script_id, offsets)
    driver.switch_to.window(overlay)
    start = len(frames(driver))
    followed = wait_for(lambda: (f := frames(driver, start)) and f[-1][0] > tops[-1] + 500 and f, timeout=30,
                        what="the text to follow the reading")
    assert followed[-1][1] == 0, f"{followed[-1][1]} whole-text layouts while the text followed"

    # Paused, another alignment is a new layout: measured, and the place kept through it.
    x, y = screen_point(session, driver, "button[aria-label='Pause']")
    session.x("xdotool", "mousemove", str(x), str(y), "click", "1")
    wait_for(lambda: invoke(driver, "voice_status")["ok"]["state"] == "ready", timeout=30, what="the pause")
    before = driver.execute_script(PLACE)  # the test's own model: one whole-text measurement of its own
    layouts = frames(driver)[-1][1]
    current = invoke(driver, "appearance")["ok"]
    assert "ok" in invoke(driver, "save_appearance", {"appearance": dict(current, align="start")})
    wait_for(lambda: driver.execute_script(
        "return document.querySelector('.no-scrollbar .prompter-text').style.textAlign") == "start", timeout=20,
        what="the new alignment")
    wait_for(lambda: frames(driver)[-1][1] > layouts, timeout=30, what="the new layout measured")
    assert abs(driver.execute_script(DISTANCE, before["offset"])["lines"]) <= 0.5, before
