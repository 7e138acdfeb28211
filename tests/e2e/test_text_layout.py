"""The prompter's line model and reading-line geometry in the program's own WebKit: the real prompter view
shows a known script in a known font, and the line model, bundled from its source, measures that text."""
import pytest

from prompter_world import long_prose, load_text_layout, open_overlay, set_appearance

# Short lines that never wrap, one that wraps, and one whose right-to-left run splits it into several
# client rectangles.
SHORT = ["0123456789", "Second line", "x", "A fourth, longer line"]
WRAPPING = "wrap " * 40
BIDI = "abc \u05d0\u05d1\u05d2 \u05d3\u05d4 def"
BODY = "\n".join(SHORT + [WRAPPING.strip(), BIDI])
TEXT_LOOK = {"font": "mono", "align": "start", "bold": False, "font_size": 25, "line_height": 1.5, "margin": 45,
             "reading_line": 0.15, "mirror_horizontal": False, "mirror_vertical": False}
D = 25 * 1.5

MEASURE = """
const [offsets, ys] = arguments;
const text = document.querySelector('.prompter-text:not(p)');
const layout = new LumenTextLayout.TextLayout(text);
const node = text.firstChild;
// The first character of each visual line, found character by character: the reference the line model is
// held to. Measured with the prompter unmirrored only.
const starts = [];
let lastTop = null;
const range = document.createRange();
for (let i = 0; node && i < node.length; i++) {
  range.setStart(node, i);
  range.setEnd(node, i + 1);
  // The widest rectangle of the character is where its glyph is.
  const rect = [...range.getClientRects()].sort((a, b) => b.width - a.width)[0];
  if (!rect) continue;
  if (lastTop === null || rect.top - lastTop >= 2) starts.push(i);
  lastTop = rect.top;
}
const whole = document.createRange();
if (node) whole.selectNodeContents(node);
return {
  lines: layout.lines.map((l) => [l.top, l.bottom, l.left, l.right]),
  lineHeight: layout.lineHeight, height: layout.height, hasNode: layout.node !== null,
  length: node ? node.length : 0, rects: node ? whole.getClientRects().length : 0, starts,
  scroll: offsets.map((o) => layout.scrollFor(o)), at: ys.map((y) => layout.offsetAt(y)),
};
"""


def measure(driver, offsets=(), ys=()):
    return driver.execute_script(MEASURE, list(offsets), list(ys))


@pytest.fixture
def prompter(session):
    driver = session.drive()
    open_overlay(driver, BODY, TEXT_LOOK)
    load_text_layout(driver)
    return driver


def line_starts():
    starts, at = [], 0
    for line in SHORT:
        starts.append(at)
        at += len(line) + 1
    return starts


def test_lines_scroll_positions_and_offsets_on_a_known_text(prompter):
    first = measure(prompter)
    lines, starts = first["lines"], first["starts"]
    # Every explicit line is a visual line, the long one wraps, the mixed-direction one is one line
    # although it comes in several rectangles.
    assert starts[:len(SHORT)] == line_starts()
    assert len(lines) == len(starts) >= len(SHORT) + 3
    assert first["rects"] > len(lines)
    # Lines stack at the line spacing, which WebKit lays out in whole pixels (37 for 37.5).
    spacing = {round(below[0] - above[0], 2) for above, below in zip(lines, lines[1:])}
    assert len(spacing) == 1 and abs(spacing.pop() - D) < 1
    assert 0 < first["lineHeight"] <= D
    assert first["lineHeight"] == pytest.approx(lines[0][1] - lines[0][0])

    # A line's first character is at the line's top; across a line of equal-width characters the
    # position moves down through the line's height; the end of the text and beyond is its height.
    top, bottom = lines[0][0], lines[0][1]
    offsets = [starts[i] for i in range(len(lines))] + [5, 9, first["length"], first["length"] + 7]
    # y on each line's top, just above a line's bottom − 1 (still that line), at bottom − 1 (the next
    # line), above and below every line.
    ys = [line[0] for line in lines] + [lines[1][1] - 1.01, lines[1][1] - 1, -40, 10**6]
    result = measure(prompter, offsets, ys)
    n = len(lines)
    assert result["scroll"][:n] == pytest.approx([line[0] for line in lines], abs=0.01)
    assert result["scroll"][n] == pytest.approx(top + 0.5 * (bottom - top), abs=0.5)
    assert result["scroll"][n + 1] == pytest.approx(top + 0.9 * (bottom - top), abs=0.5)
    assert result["scroll"][n + 2:] == [result["height"]] * 2
    assert result["at"][:n] == starts
    assert result["at"][n:] == [starts[1], starts[2], 0, starts[-1]]

    # Mirrored either way or both, the model measures the untransformed text: the same lines, positions
    # and offsets.
    for horizontal, vertical in ((True, False), (False, True), (True, True)):
        set_appearance(prompter, mirror_horizontal=horizontal, mirror_vertical=vertical)
        mirrored = measure(prompter, offsets, ys)
        flat = [value for line in mirrored["lines"] for value in line]
        assert flat == pytest.approx([value for line in result["lines"] for value in line], abs=0.01)
        assert mirrored["scroll"] == pytest.approx(result["scroll"], abs=0.01), (horizontal, vertical)
        assert mirrored["at"] == result["at"], (horizontal, vertical)


PLACES = """
const [offsets, ys, hints] = arguments;
const layout = new LumenTextLayout.TextLayout(document.querySelector('.prompter-text:not(p)'));
return {
  back: offsets.map((offset) => layout.placeAt(layout.scrollFor(offset)).offset),
  places: ys.map((y) => layout.placeAt(y)),
  hinted: ys.map((y) => hints.map((offset) => layout.placeAt(y, {offset, past: 0}).offset)),
  round: ys.map((y) => layout.scrollForPlace(layout.placeAt(y))),
  height: layout.height, lineHeight: layout.lineHeight,
};
"""


def test_a_reading_place_is_the_character_at_a_scroll_position_and_leads_back_to_it(prompter):
    # Left to right, every character's scroll position leads back to it (the mixed-direction line
    # excepted, where positions do not grow along the text).
    offsets = list(range(len(BODY) - len(BIDI)))
    result = prompter.execute_script(PLACES, offsets, [], [])
    assert result["back"] == offsets
    # Between two characters' positions, before the first and past the end: the place leads back to the
    # same scroll position, and lies before the first character or at the end of the text.
    height = result["height"]
    ys = [-12, 0, 3.3, 57.25, 140.5, height / 2, height - 0.5, height, height + 30]
    # A search that starts from an earlier place, near or far, before or after, finds the same.
    hints = [0, 1, 9, 10, 11, 40, 100, len(BODY) - 1, len(BODY), len(BODY) + 50]
    result = prompter.execute_script(PLACES, [], ys, hints)
    assert result["hinted"] == [[p["offset"]] * len(hints) for p in result["places"]]
    assert result["round"] == pytest.approx(ys, abs=0.01)
    assert result["places"][0]["offset"] == 0 and result["places"][0]["past"] < 0
    assert [p["offset"] for p in result["places"][-2:]] == [len(BODY)] * 2
    assert result["places"][-1]["past"] == pytest.approx(30 / result["lineHeight"])
    assert all(p["past"] >= 0 for p in result["places"] if p["offset"] > 0)


# A layout held while the text scrolls, checked at every scroll position as the prompter checks it before
# each use, and compared with one measured at another scroll position; then with one of another alignment.
# Range measurements are counted while the held layout is checked.
TALL = """
const [ys] = arguments;
const text = document.querySelector('.prompter-text:not(p)');
const scroller = document.querySelector('.no-scrollbar');
scroller.scrollTop = 0;
const held = new LumenTextLayout.TextLayout(text);
const measured = [0];
const rects = Range.prototype.getClientRects;
Range.prototype.getClientRects = function () { measured[0] += 1; return rects.call(this); };
const stale = [];
try {
  for (const y of ys) {
    scroller.scrollTop = y;
    if (!held.describesText()) stale.push(scroller.scrollTop);
  }
} finally {
  Range.prototype.getClientRects = rects;
}
const again = new LumenTextLayout.TextLayout(text);
const align = text.style.textAlign;
text.style.textAlign = align === 'center' ? 'start' : 'center';
const realigned = new LumenTextLayout.TextLayout(text);
text.style.textAlign = align;
return {height: held.height, scrolled: scroller.scrollTop, stale, measured: measured[0],
        same: held.sameAs(again) && again.sameAs(held), realignedSame: held.sameAs(realigned)};
"""


def test_on_a_text_taller_than_the_engine_counts_exactly_scrolling_changes_no_layout(session):
    # Past 2^24 px the engine's coordinates step by 2 px, so characters and lines measure up to two
    # steps apart from one scroll position to another while nothing has changed.
    driver = session.drive()
    open_overlay(driver, long_prose(1_000_000), dict(TEXT_LOOK, font="sans", font_size=120))
    load_text_layout(driver)
    driver.set_script_timeout(120)
    height = driver.execute_script("return document.querySelector('.prompter-text:not(p)').offsetHeight")
    # Pure scrolls of a few pixels to a screen, near the top, through the middle and near the end.
    ys = [base + step * 7 for base in (0, height // 2, height - 2000) for step in range(40)]
    ys += [height * k // 100 + 3 for k in range(100)]
    result = driver.execute_script(TALL, ys)
    assert result["height"] > 2**24 and result["scrolled"] > 2**24, result
    assert result["stale"] == [], f"{len(result['stale'])} of {len(ys)} pure scrolls counted as a new layout"
    # The check before each use measures no character: its cost does not grow with the text.
    assert result["measured"] == 0
    assert result["same"], "a layout measured at another scroll position counted as another layout"
    assert not result["realignedSame"], "another alignment counted as the same layout"


def test_an_empty_body_has_no_lines_and_answers_zero(session):
    driver = session.drive()
    open_overlay(driver, "", TEXT_LOOK)
    load_text_layout(driver)
    result = measure(driver, [0, 3], [0, 50])
    assert driver.execute_script(PLACES, [], [0, 50], [3])["places"] == [{"offset": 0, "past": 0}] * 2
    assert result["hasNode"] is False
    assert result["lines"] == [] and result["lineHeight"] == 1
    assert result["scroll"] == [0, 0] and result["at"] == [0, 0]


GEOMETRY = r"""
const text = document.querySelector('.prompter-text:not(p)');
const block = text.parentElement;
const scroller = block.parentElement;
const view = scroller.parentElement;
const marker = scroller.nextElementSibling;
const px = (value) => parseFloat(value);
// The length down to which the fade mask is fully opaque, resolved by WebKit in the same container.
const mask = scroller.style.webkitMaskImage || scroller.style.maskImage;
// WebKit leaves out the default direction (to bottom) when it writes the style back.
const stop = /^linear-gradient\((?:to bottom, )?black (.+), transparent 100%\)$/.exec(mask);
const probe = document.createElement('div');
probe.style.cssText = `position: absolute; top: 0; height: ${stop ? stop[1] : 0}`;
view.appendChild(probe);
const maskOpaque = probe.getBoundingClientRect().height;
probe.remove();
return {
  mask,
  maskOpaque,
  view: view.getBoundingClientRect().height,
  readingLine: px(getComputedStyle(block).paddingTop),
  below: px(getComputedStyle(block).paddingBottom),
  markerTop: marker.getBoundingClientRect().top - view.getBoundingClientRect().top,
  markerHeight: marker.getBoundingClientRect().height,
  markerWidth: marker.getBoundingClientRect().width,
  markerColour: getComputedStyle(marker).backgroundColor,
};
"""


# The mask is fully opaque down to one and a half lines below the reading line.
@pytest.mark.parametrize("look, reading_line, marker_top, marker_height, mask_opaque", [
    # 15% of 220 px is 33 px, less than one and a half lines of 37.5 px.
    ({"reading_line": 0.15, "font_size": 25, "line_height": 1.5}, 56.25, 63.75, 22.5, 112.5),
    # 70% would be 154 px, below the middle of the view.
    ({"reading_line": 0.7, "font_size": 25, "line_height": 1.5}, 110, 117.5, 22.5, 166.25),
    # 40% of 220 px is 88 px, more than 1.5 × 16 × 1.5 = 36 px.
    ({"reading_line": 0.4, "font_size": 16, "line_height": 1.5}, 88, 92.8, 14.4, 124),
])
def test_reading_line_marker_and_mask_in_a_view_220_px_high(session, look, reading_line, marker_top, marker_height,
                                                             mask_opaque):
    driver = session.drive()
    open_overlay(driver, BODY, dict(TEXT_LOOK, **look))
    geometry = driver.execute_script(GEOMETRY)
    assert geometry["view"] == 220
    assert geometry["readingLine"] == pytest.approx(reading_line, abs=0.01)
    assert geometry["below"] == pytest.approx(220 - reading_line, abs=0.01)
    assert geometry["markerTop"] == pytest.approx(marker_top, abs=0.01)
    assert geometry["markerHeight"] == pytest.approx(marker_height, abs=0.01)
    assert geometry["markerWidth"] == 5
    assert geometry["markerColour"] == "rgb(194, 65, 12)"
    assert geometry["maskOpaque"] == pytest.approx(mask_opaque, abs=0.01), geometry["mask"]
