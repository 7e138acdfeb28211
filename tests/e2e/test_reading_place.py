"""The reader keeps their place when the prompter's text is laid out anew, in the real program with the
demonstration model: a larger or smaller text from the prompter's own buttons, pressed through the X
server, and a wider or narrower window, resized through it, leave the character that was at the reading
line there, paused and while the text follows a voice.

The test measures with a line model of its own (the one the road test checks positions with), cached per
layout of the text so that it can follow every animation frame."""
import re

from conftest import wait_for
from test_overlay import screen_point
from test_road import LINES_OF, Road
from prompter_world import overlay_window

# The test's own view of the reading line, installed in the overlay page: the character at the reading
# line (the last one whose scroll position is at or before the text's), its line model measured once per
# layout. Once WATCH has run, every animation frame is recorded; at a frame whose layout differs from
# the previous frame's, the character that the previous frame had at the reading line becomes the one
# watched, and each frame after it records how far, in lines, the text stands from that character.
READING_LINE = LINES_OF + """
const text = () => document.querySelector('.no-scrollbar .prompter-text');
const scroller = () => document.querySelector('.no-scrollbar');
// A layout is its size, its style and the font faces loaded so far: a face that arrives late lays the
// text out anew at the same size.
const layoutKey = () => {
  const box = text().getBoundingClientRect();
  const faces = [...document.fonts].filter((face) => face.status === 'loaded').length;
  return `${text().style.cssText} ${box.width} ${box.height} ${faces}`;
};
let cached = null;
const model = () => {
  const key = layoutKey();
  if (cached && cached.key === key) return cached;
  const el = text();
  const node = el.firstChild;
  const lines = linesOf(el);
  const one = document.createRange();
  // The text moves in the viewport as it scrolls: characters are measured against where it is now.
  const scrollFor = (offset) => {
    const origin = el.getBoundingClientRect();
    if (offset >= node.length) return origin.height;
    one.setStart(node, offset);
    one.setEnd(node, offset + 1);
    const rect = [...one.getClientRects()].find((r) => r.width > 0) || one.getClientRects()[0];
    if (!rect) return 0;
    const y = rect.top - origin.top;
    const line = lines.find((l) => y < l.bottom - 1) || lines[lines.length - 1];
    const f = line.right > line.left ? Math.min(1, Math.max(0, (rect.left - origin.left - line.left) / (line.right - line.left))) : 0;
    return line.top + f * (line.bottom - line.top);
  };
  const charAt = (y) => {
    let low = 0, high = node.length;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (scrollFor(middle) <= y) low = middle; else high = middle - 1;
    }
    return low;
  };
  cached = {key, scrollFor, charAt, line: lines[0].bottom - lines[0].top};
  return cached;
};
const place = () => {
  const m = model();
  const y = scroller().scrollTop;
  const offset = m.charAt(y);
  return {offset, y, line: m.line, key: m.key,
          lines: (y - m.scrollFor(offset)) / m.line};
};
"""

PLACE = READING_LINE + "return place();"

# How far, in lines, the text stands from the character given, in the layout of now.
DISTANCE = READING_LINE + """
const [offset] = arguments;
const m = model();
return {lines: (scroller().scrollTop - m.scrollFor(offset)) / m.line, key: m.key};
"""

WATCH = READING_LINE + """
const watch = window.__watch = {frames: []};
let previous = place();
let watched = null;
let changes = 0;
const frame = () => {
  const now = place();
  if (now.key !== previous.key) {
    watched = {offset: previous.offset, since: performance.now()};
    changes += 1;
  }
  const m = model();
  watch.frames.push({t: performance.now(), key: now.key, offset: now.offset, changes,
                     watched: watched && watched.offset, since: watched && performance.now() - watched.since,
                     lines: watched ? (now.y - m.scrollFor(watched.offset)) / m.line : null});
  previous = now;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
return true;
"""


def place(road):
    road.overlay()
    return road.driver.execute_script(PLACE)


def after_frames(road, count=3):
    """Waits for `count` animation frames of the overlay page: whatever the page does to a new layout
    before it is painted has been done."""
    road.overlay()
    road.driver.execute_async_script(
        "const [count, done] = arguments; let n = 0;"
        " const next = () => (++n >= count ? done(true) : requestAnimationFrame(next)); requestAnimationFrame(next);",
        count)


def click(road, label):
    """Moves the pointer onto a toolbar button and clicks it, through the X server."""
    road.overlay()
    x, y = screen_point(road.session, road.driver, f"button[aria-label='{label}']")
    road.session.x("xdotool", "mousemove", str(x), str(y), "click", "1")


def font_px(road):
    road.overlay()
    return road.driver.execute_script("return document.querySelector('.no-scrollbar .prompter-text').style.fontSize")


def test_a_new_layout_keeps_the_character_at_the_reading_line_paused_and_following(session):
    road = Road(session, words=420)
    try:
        road.start_following()
        # Well into the script: wheel steps over the text, through the X server; then Pause.
        road.overlay()
        x, y = screen_point(session, road.driver, ".no-scrollbar", 0.5, 0.6)
        session.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "40", "--delay", "30", "5")
        wait_for(lambda: re.search(r"scrolled by hand to (\d+)", road.log()), timeout=20, what="the hand scroll's seek")
        click(road, "Pause")
        road.wait_status("ready")
        wait_for(lambda: road.still_for_frames(10), timeout=20, what="the text to stand")
        start = place(road)
        assert start["offset"] > len(road.body) // 4, start

        def changed(change, seen):
            """Makes a change and waits until the text has been laid out anew by it."""
            before = place(road)
            change()
            wait_for(lambda: place(road)["key"] != before["key"], timeout=20, what=f"the new layout of {seen}")
            after_frames(road)
            now = road.driver.execute_script(DISTANCE, before["offset"])
            assert abs(now["lines"]) <= 1, (seen, before, place(road), now)

        for step in range(3):
            changed(lambda: click(road, "Larger text"), f"larger text, step {step + 1}")
        assert font_px(road) == "37px"
        for step in range(4):
            changed(lambda: click(road, "Smaller text"), f"smaller text, step {step + 1}")
        assert font_px(road) == "21px"
        window = overlay_window(session)
        changed(lambda: session.x("xdotool", "windowsize", str(window), "900", "220"), "a wider window")
        changed(lambda: session.x("xdotool", "windowsize", str(window), "480", "260"), "a narrower window")
        changed(lambda: click(road, "Larger text"), "larger text once more")
        assert font_px(road) == "25px"
        assert abs(place(road)["offset"] - start["offset"]) < 60, (start, place(road))

        # Following: Start listens from the place kept, and the reader reads on from there.
        starts = len(re.findall(r"start at scroll", road.log()))
        click(road, "Start")
        road.wait_status("listening")
        line = wait_for(lambda: re.findall(r"start at scroll (\d+), offset (\d+)", road.log())[starts:],
                        timeout=20, what="the start")[0]
        assert abs(int(line[1]) - place(road)["offset"]) < 60, (line, place(road))
        found = wait_for(lambda: re.findall(rf"seek to offset {line[1]}: word (\d+) \(generation (\d+)\)", road.log()),
                         timeout=20, what="the seek of the start")[-1]
        first, generation = int(found[0]), int(found[1])
        road.read(first, 40, wait=False)
        positions = lambda: [p for p in road.road("positions") if p["generation"] == generation]  # noqa: E731
        wait_for(lambda: [p for p in positions() if p["word"] >= first + 15], timeout=30,
                 what="the reader well on")
        road.overlay()
        assert road.driver.execute_script(WATCH) is True
        hands = len(re.findall(r"scrolled by hand", road.log()))
        # Each step once the last has reached the prompter: two presses before it would both save
        # the size the page last fetched.
        for size in ("21px", "17px"):
            click(road, "Smaller text")
            wait_for(lambda: font_px(road) == size, timeout=20, what=f"the text at {size}")
        last = max(p["word"] for p in positions())

        def watched_for_a_second():
            frames = road.driver.execute_script("return window.__watch.frames")
            return frames[-1]["changes"] >= 2 and frames[-1]["since"] >= 1000 and frames
        road.overlay()
        frames = wait_for(watched_for_a_second, timeout=30, what="a second of frames after the second step")
        after = [f for f in frames if f["since"] is not None and f["since"] <= 1000]
        assert after, frames[-5:]
        worst = max(after, key=lambda f: abs(f["lines"]))
        path = [(f["watched"], round(f["since"]), round(f["lines"], 2)) for f in after[::6]]
        assert abs(worst["lines"]) <= 2, (worst, path)

        # Positions go on arriving in the same generation, with no seek.
        wait_for(lambda: [p for p in positions() if p["word"] >= last + 5], timeout=30,
                 what="positions after the new layout")
        assert len(re.findall(r"scrolled by hand", road.log())) == hands
    finally:
        road.close()
