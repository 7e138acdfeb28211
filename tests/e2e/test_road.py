"""The road of one spoken word, in the real program: Start in the main window opens the overlay, voice is
prepared, listening starts at the reading line, audio from the default microphone becomes `position`
events and the prompter scrolls to the words read.

The microphone is a pipe source of a private PulseAudio server, written to in real time with the
demonstration model's sounds (tests/road/demo_reading.py); the program runs from a copy of its folder
whose models/eng1 holds the demonstration model. Waits are generous and nothing is timed tightly: only
order, direction and where the text ends up are asserted.
"""
import os
import re
import shutil
import subprocess
import sys
import time

import pytest

from conftest import PROGRAM, SOURCE_DIR, wait_for
from test_shell import invoke, switch_to_page

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "road"))
import demo_reading  # noqa: E402
from sound_server import Reader, SoundServer  # noqa: E402

MIC_RATE = 48000
# A program folder to run as it is, its own models/eng1 included (a newcomer's build/program, say):
# the tests then neither copy the program nor write the demonstration model.
AS_IS = os.environ.get("LUMEN_ROAD_PROGRAM_AS_IS")
SCRIPT_WORDS = 150
SHOTS = os.environ.get("LUMEN_ROAD_SHOTS")  # a folder: screenshots of the overlay are kept there

# Installed in the overlay page before Start: every `position`, `voice` and `float` event with its
# arrival time, and the prompter's scroll position every 50 ms.
RECORDER = """
const done = arguments[0];
const road = window.__road = {positions: [], voice: [], floats: [], scrolls: []};
const shell = window.__LUMEN_SHELL__;
setInterval(() => {
  const s = document.querySelector('.no-scrollbar');
  road.scrolls.push([Date.now(), s ? s.scrollTop : null]);
}, 50);
Promise.all([
  shell.listen('position', (e) => road.positions.push(Object.assign({t: Date.now()}, e.payload))),
  shell.listen('voice', (e) => road.voice.push(Object.assign({t: Date.now()}, e.payload))),
  shell.listen('float', (e) => road.floats.push({t: Date.now(), id: e.payload})),
]).then(() => done(true), (e) => done(String(e)));
"""

# The text's lines, relative to its box, as the follow loop measures them: client rectangles whose tops
# differ by less than 2 px are one line.
LINES_OF = """
const linesOf = (el) => {
  const origin = el.getBoundingClientRect();
  const all = document.createRange();
  all.selectNodeContents(el.firstChild);
  const lines = [];
  for (const r of all.getClientRects()) {
    if (r.width === 0 && r.height === 0) continue;
    const t = r.top - origin.top;
    const last = lines[lines.length - 1];
    if (last && Math.abs(last.top - t) < 2) {
      last.left = Math.min(last.left, r.left - origin.left);
      last.right = Math.max(last.right, r.right - origin.left);
      last.bottom = Math.max(last.bottom, r.bottom - origin.top);
    } else {
      lines.push({top: t, bottom: r.bottom - origin.top, left: r.left - origin.left, right: r.right - origin.left});
    }
  }
  return lines;
};
"""

# The scroll height at which the character at `offset` sits at the reading line, as the follow loop
# computes it (the line's top, plus the character's place along the line times the line's height), and
# the height of the first line.
SCROLL_FOR_BODY = LINES_OF + """
const scrollFor = (offset) => {
  const el = document.querySelector('.no-scrollbar .prompter-text');
  const node = el.firstChild;
  if (!node || node.length === 0) return 0;
  const origin = el.getBoundingClientRect();
  if (offset >= node.length) return origin.height;
  const lines = linesOf(el);
  const one = document.createRange();
  one.setStart(node, offset);
  one.setEnd(node, offset + 1);
  const rect = one.getClientRects()[0];
  if (!rect || !lines.length) return 0;
  const y = rect.top - origin.top;
  const line = lines.find((l) => y < l.bottom - 1) || lines[lines.length - 1];
  const x = rect.left - origin.left;
  let f = line.right > line.left ? (x - line.left) / (line.right - line.left) : 0;
  f = Math.min(1, Math.max(0, f));
  return line.top + f * (line.bottom - line.top);
};
"""

SCROLL_FOR = """
""" + SCROLL_FOR_BODY + """
const el = document.querySelector('.no-scrollbar .prompter-text');
const range = document.createRange();
range.selectNodeContents(el.firstChild);
return [scrollFor(arguments[0]), range.getClientRects()[0].height];
"""


class Road:
    """One run of the program with the demonstration model and a microphone we speak into."""

    def __init__(self, session, with_microphone=True, sound="pulseaudio", model=demo_reading.write_model,
                 words=SCRIPT_WORDS):
        self.session = session
        # PipeWire needs a session bus: the test's own.
        bus = {"DBUS_SESSION_BUS_ADDRESS": session.env["DBUS_SESSION_BUS_ADDRESS"]} if sound == "pipewire" else None
        self.server = SoundServer(sound, bus_env=bus)
        self.reader = None
        if with_microphone:
            self.plug_in()
        if AS_IS:
            self.binary = os.path.join(AS_IS, os.path.basename(PROGRAM))
        else:
            program_dir = os.path.join(session.root, "program")
            shutil.copytree(os.path.dirname(PROGRAM), program_dir, ignore=shutil.ignore_patterns("models"))
            os.makedirs(os.path.join(program_dir, "models"))
            if model:
                model(os.path.join(program_dir, "models", "eng1"))
            self.binary = os.path.join(program_dir, os.path.basename(PROGRAM))
        session.env["PULSE_SERVER"] = self.server.env["PULSE_SERVER"]
        self.indices = demo_reading.script_words(words)
        self.body = demo_reading.script_text(self.indices)
        self.offsets = demo_reading.utf16_offsets(self.body)
        assert len(self.offsets) == words
        self.driver = session.drive(binary=self.binary)
        self.shots = 0

    def plug_in(self):
        fifo = self.server.add_microphone(MIC_RATE, channels=2)
        self.reader = Reader(fifo, MIC_RATE, channels=2)

    def unplug(self):
        self.server.remove_microphone()

    def close(self):
        if self.reader:
            self.reader.close()
        self.server.close()

    # --- the pages

    def overlay(self):
        return switch_to_page(self.driver, "/overlay.html")

    def main(self):
        return switch_to_page(self.driver, "/index.html")

    def record(self):
        self.overlay()
        assert self.driver.execute_async_script(RECORDER) is True

    def road(self, key):
        self.overlay()
        return self.driver.execute_script(f"return window.__road.{key}")

    def create_script(self):
        self.main()
        view = invoke(self.driver, "create_script")["ok"]
        saved = invoke(self.driver, "save_script", {"id": view["id"], "title": "Road", "body": self.body})
        assert "ok" in saved, saved
        self.script_id = view["id"]
        # The library as a user finds it when the program starts with this script stored.
        self.driver.refresh()

    def start(self):
        """Chooses the script in the main window's list and presses Start."""
        self.main()
        item = wait_for(lambda: self._button_with_text("Road"), timeout=20, what="the script in the list")
        item.click()
        start = wait_for(lambda: self._button_with_text("Start"), timeout=20, what="the Start button")
        wait_for(lambda: not self.driver.execute_script("return arguments[0].disabled", start), timeout=20,
                 what="Start to be enabled")
        start.click()

    def _button_with_text(self, text):
        """The first button whose text content begins with `text`."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(arguments[0]))"
            " || null", text)

    def overlay_button(self, label):
        self.overlay()
        button = self.driver.find_element("css selector", f'button[aria-label="{label}"]')
        self.driver.execute_script("arguments[0].click()", button)

    def status(self):
        return invoke(self.driver, "voice_status")["ok"]

    def wait_status(self, state, timeout=60):
        return wait_for(lambda: self.status()["state"] == state, timeout=timeout, what=f"voice status {state}")

    def still_for_frames(self, count):
        """Whether the prompter's scroll position stays the same over the next `count` animation frames."""
        self.overlay()
        return self.driver.execute_async_script(
            "const [count, done] = arguments; const s = document.querySelector('.no-scrollbar'); const seen = [];"
            " const next = () => { seen.push(s.scrollTop);"
            " if (seen.length < count) requestAnimationFrame(next); else done(new Set(seen).size === 1); };"
            " requestAnimationFrame(next);", count)

    def scroll_top(self):
        self.overlay()
        return self.driver.execute_script("return document.querySelector('.no-scrollbar').scrollTop")

    def scroll_for(self, offset):
        self.overlay()
        return self.driver.execute_script(SCROLL_FOR, offset)

    def status_line(self):
        self.overlay()
        return self.driver.execute_script(
            "return [...document.querySelectorAll('p.prompter-text')].map((p) => p.textContent)")

    def log(self):
        try:
            with open(self.session.log_file, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def shot(self, name):
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        self.shots += 1
        path = os.path.join(SHOTS, f"{self.shots:02d}-{name}.png")
        if shutil.which("import"):
            if shutil.which("xsetroot"):  # a known desktop colour, so that transparency shows
                subprocess.run(["xsetroot", "-solid", "#3060c0"], env=self.session.env, timeout=20)
            subprocess.run(["import", "-window", "root", path], env=self.session.env, timeout=20)
        else:
            self.overlay()
            self.driver.get_screenshot_as_file(path)

    # --- reading aloud

    def read(self, first, count, wait=True):
        """Speaks words first .. first + count - 1 of the script into the microphone."""
        words = self.indices[first:first + count]
        samples = demo_reading.reading(words, MIC_RATE)
        step = int(round(demo_reading.WORD_S * MIC_RATE))
        heard = self.reader.read(samples, [i * step for i in range(len(words))])
        if wait:
            self.reader.wait_done(count * demo_reading.WORD_S + 30)
        return heard

    def wheel(self, steps):
        """Moves the pointer onto the overlay and turns the mouse wheel down `steps` steps at once, then
        waits for the seek that follows: the page's "scrolled by hand" line and the seek it asked for."""
        overlay = next(w for w in self.session.visible_windows() if self.session.geometry(w)[1] < 400)
        before = self.scroll_top()
        _, line = self.scroll_for(0)
        handled = len(re.findall(r"scrolled by hand to", self.log()))
        self.session.x("xdotool", "mousemove", "--window", str(overlay), "320", "150")
        self.session.x("xdotool", "click", "--repeat", str(steps), "--delay", "40", "5")

        def seek():
            log = self.log()
            hands = list(re.finditer(r"scrolled by hand to (\d+), offset (\d+)", log))[handled:]
            if not hands:
                return None
            last = hands[-1]
            found = re.search(rf"seek to offset {last[2]}: word (\d+) \(generation (\d+)\)", log[last.end():])
            # A scroll that lands after a seek gets a seek of its own: done once the text is where it read.
            if not found or abs(self.scroll_top() - int(last[1])) > line:
                return None
            return {"before": before, "landed": int(last[1]), "offset": int(last[2]),
                    "word": int(found[1]), "generation": int(found[2])}

        return wait_for(seek, timeout=20, what="the seek after the hand scroll")

    def start_following(self):
        self.create_script()
        self.record()
        self.start()
        self.wait_status("listening")
        generation = int(wait_for(lambda: re.findall(r"seek to offset \d+: word \d+ \(generation (\d+)\)",
                                                     self.log()), what="the seek of voice_listen")[-1])
        return generation


@pytest.fixture
def road(session):
    r = Road(session)
    yield r
    r.close()


def assert_in_order(positions, generation, after_word=-1):
    words = [p["word"] for p in positions if p["generation"] == generation]
    assert words, f"no position of generation {generation}: {positions}"
    assert words == sorted(set(words)), f"positions went back or repeated: {words}"
    assert words[0] > after_word
    return words


def test_the_prompter_follows_the_voice_and_a_hand_scroll_moves_it(road):
    generation = road.start_following()
    assert road.status_line() == []
    road.shot("listening")
    assert road.scroll_top() == 0

    # Read the first 12 words aloud: positions come in order, the text moves down and never back.
    road.read(0, 12)
    road.shot("reading")
    positions = wait_for(lambda: [p for p in road.road("positions") if p["word"] >= 10], timeout=10,
                         what="the positions of the words read") and road.road("positions")
    assert all(p["script_id"] == road.script_id for p in positions)
    words = assert_in_order(positions, generation)
    for p in positions:
        assert p["offset"] == (road.offsets[p["word"]] if p["word"] < SCRIPT_WORDS else len(road.body))
    # The pacer aims a little ahead of the reader (less than half a line) and settles there.
    target, line = road.scroll_for(positions[-1]["offset"])
    assert target > 2 * line, "the text did not move down through the words read"
    wait_for(lambda: abs(road.scroll_top() - target) <= line, timeout=10,
             what=f"the text to reach the last word read ({target} px)")
    scrolls = [s for _, s in road.road("scrolls") if s is not None]
    assert all(b >= a - 1 for a, b in zip(scrolls, scrolls[1:])), "the text went back"

    # Twelve more words, and right after the last of them, while the text still glides toward it, a
    # hand scroll: the pointer comes onto the overlay and the wheel turns at once. The text goes as
    # far as the wheel took it and the next positions follow from there, in a new generation.
    road.read(12, 12)
    hand = road.wheel(12)
    assert hand["landed"] >= hand["before"] + 8 * line, hand
    words = assert_in_order(road.road("positions"), generation)
    assert words[-1] >= 22, words
    assert hand["word"] >= words[-1] + 10, (hand, words)
    road.shot("hand-scrolled")
    road.read(hand["word"], 12)
    later = wait_for(lambda: [p["word"] for p in road.road("positions")
                              if p["generation"] == hand["generation"] and p["word"] >= hand["word"] + 10],
                     timeout=10, what="the positions after the hand scroll")
    later = assert_in_order(road.road("positions"), hand["generation"], after_word=hand["word"])
    target, line = road.scroll_for(road.offsets[min(later[-1], SCRIPT_WORDS - 1)])
    wait_for(lambda: abs(road.scroll_top() - target) <= line, timeout=10,
             what=f"the text to follow on from the hand scroll (to {target} px, line {line} px; "
                  f"the hand scroll {hand}; words {later}; now {road.scroll_top()} px)")
    road.shot("after-hand-scroll")

    # Pause: no more positions, and the text holds still while the reader goes on.
    road.overlay_button("Pause")
    road.wait_status("ready")
    count, held = len(road.road("positions")), road.scroll_top()
    road.read(later[-1], 8)
    road.wait_status("ready")
    assert len(road.road("positions")) == count
    assert road.scroll_top() == held


def test_a_hand_scroll_in_the_middle_of_reading_lands_where_the_wheel_took_it(road):
    road.start_following()
    road.read(0, 6)
    # The reader goes on while the pointer comes onto the overlay and the wheel turns: the seek reads
    # where the scroll ended, and neither the pacer nor the words still being read pull the text back.
    road.read(6, 12, wait=False)
    wait_for(lambda: road.scroll_top() > 0, timeout=10, what="the text to glide")
    hand = road.wheel(10)
    _, line = road.scroll_for(0)
    assert hand["landed"] >= hand["before"] + 6 * line, hand
    road.reader.wait_done(12 * demo_reading.WORD_S + 30)
    assert road.scroll_top() >= hand["landed"] - line, (hand, road.scroll_top())
    road.read(hand["word"], 10)
    later = wait_for(lambda: [p["word"] for p in road.road("positions")
                              if p["generation"] == hand["generation"] and p["word"] >= hand["word"] + 8],
                     timeout=10, what="the positions after the hand scroll")
    assert later


def test_an_edit_prepares_again_and_closing_leaves_voice_ready(road):
    road.start_following()
    loaded = road.log().count("recogniser loaded for script")
    road.main()
    body = road.driver.find_element("css selector", 'textarea[aria-label="Script"]')
    body.click()
    body.send_keys(" amber")
    wait_for(lambda: road.log().count("recogniser loaded for script") > loaded, timeout=60,
             what="voice to be prepared again for the edited body")
    states = [v["state"] for v in road.road("voice")]
    assert "loading" in states[states.index("listening"):], states
    road.wait_status("listening")

    road.overlay_button("Close")
    wait_for(lambda: len(road.session.visible_windows()) == 1, timeout=20, what="the overlay to close")
    road.main()
    road.wait_status("ready", timeout=20)


def test_without_a_microphone_the_status_line_says_so_and_the_text_holds(session):
    road = Road(session, with_microphone=False)
    try:
        road.create_script()
        road.record()
        road.start()
        road.wait_status("mic_failed")
        assert road.status()["message"] == "No microphone found."
        wait_for(lambda: "No microphone found." in road.status_line(), timeout=20, what="the status line")
        road.shot("no-microphone")
        held = road.scroll_top()
        time.sleep(2.0)
        assert road.scroll_top() == held
        assert road.road("positions") == []

        # A microphone plugged in, and Start pressed in the main window while the prompter still shows
        # the script: it listens.
        road.plug_in()
        assert len(session.visible_windows()) == 2
        road.start()
        listens_anew(road, 0)
    finally:
        road.close()


def listens_anew(road, previous_generation):
    """After a start: the status is `listening`, the status line clear, and the words read from where
    listening began come as positions of a newer generation; returns that generation."""
    road.wait_status("listening")
    wait_for(lambda: road.status_line() == [], timeout=20, what="the status line to clear")
    word, generation = map(int, re.findall(r"seek to offset \d+: word (\d+) \(generation (\d+)\)", road.log())[-1])
    assert generation > previous_generation
    road.read(word, 12)
    wait_for(lambda: [p for p in road.road("positions") if p["generation"] == generation and p["word"] >= word + 10],
             timeout=10, what=f"the positions of generation {generation} from word {word}")
    assert_in_order(road.road("positions"), generation, after_word=word)
    return generation


def test_a_lost_microphone_is_told_and_the_next_start_listens_anew(road):
    generation = road.start_following()
    seeks = lambda: re.findall(r"seek to offset \d+: word \d+ \(generation (\d+)\)", road.log())  # noqa: E731
    road.read(0, 10)
    wait_for(lambda: road.road("positions"), timeout=10, what="the first positions")
    # Start pressed in the main window while following works: the prompter hears it and the same run
    # goes on, its words read afterwards in the same generation, with no new start.
    road.start()
    wait_for(lambda: len(road.road("floats")) == 2, timeout=20, what="the overlay to hear the second Start")
    road.read(10, 20, wait=False)
    wait_for(lambda: [p for p in road.road("positions") if p["word"] >= 14], timeout=10,
             what="positions while reading on")
    assert {p["generation"] for p in road.road("positions")} == {generation}
    assert seeks() == [str(generation)], seeks()
    road.unplug()
    mic_lines = lambda: [line for line in road.log().splitlines() if "microphone: " in line]  # noqa: E731

    # Listening ends as with no microphone at all: the status says why, and so does the prompter.
    road.wait_status("mic_failed", timeout=30)
    assert road.status()["message"] == "No microphone found."
    wait_for(lambda: "No microphone found." in road.status_line(), timeout=20, what="the status line")
    assert [v["state"] for v in road.road("voice")][-1] == "mic_failed"
    road.shot("microphone-lost")
    # Without positions the text stops: the pacer's lead ahead of the reader fades out 1.3 s after the
    # last one, and the text closes in on the reader, ever more slowly, and stands. Stillness is judged
    # over animation frames: a composited view can go a second without one, and the text with it.
    wait_for(lambda: road.still_for_frames(60), timeout=30, what="the text to stand for 60 frames")
    count, held = len(road.road("positions")), road.scroll_top()
    time.sleep(2.0)  # what must not happen: positions, or the text moving on, while no microphone is there
    assert len(road.road("positions")) == count
    assert abs(road.scroll_top() - held) <= 1
    assert len(mic_lines()) == 1, mic_lines()
    assert road.status()["state"] == "mic_failed"
    road.reader.close()

    # A microphone again, and reading resumes in the prompter (Pause, then Start): it listens anew from
    # where the text stands, and the status line clears.
    road.plug_in()
    paused = road.log().count("] paused")
    road.overlay_button("Pause")
    wait_for(lambda: road.log().count("] paused") > paused, timeout=20, what="the pause")
    assert road.status()["state"] == "mic_failed"  # nothing listened meanwhile
    road.overlay_button("Start")
    generation = listens_anew(road, generation)

    def lost_and_back(times):
        road.unplug()
        road.wait_status("mic_failed", timeout=30)
        wait_for(lambda: "No microphone found." in road.status_line(), timeout=20, what="the status line")
        assert len(mic_lines()) == times, mic_lines()
        road.reader.close()
        road.plug_in()

    # Lost once more, then back, and Start pressed in the main window while the prompter still follows
    # on the script: it listens anew.
    lost_and_back(2)
    assert len(road.session.visible_windows()) == 2
    road.start()
    generation = listens_anew(road, generation)
    road.shot("started-again-in-the-main-window")

    # And once more; the prompter closed and Start pressed in the main window: it listens anew.
    lost_and_back(3)
    road.overlay_button("Close")
    wait_for(lambda: len(road.session.visible_windows()) == 1, timeout=20, what="the overlay to close")
    assert road.status()["state"] == "mic_failed"
    road.start()
    listens_anew(road, generation)


def without_joint(folder):
    demo_reading.write_model(folder)
    os.remove(os.path.join(folder, "joint.onnx"))


def with_broken_meta(folder):
    demo_reading.write_model(folder)
    with open(os.path.join(folder, "meta.json"), "w") as f:
        f.write('{"blank": 24,')


@pytest.mark.skipif(bool(AS_IS), reason="runs with its own model folders")
@pytest.mark.parametrize("model, shown, logged", [
    (None, "Voice tracking isn't available.", "speech: The speech model is missing features.json."),
    (without_joint, "Voice tracking isn't available.", "speech: The speech model is missing joint.onnx."),
    (with_broken_meta, "Something went wrong.", "error: "),
], ids=["no-folder", "no-joint", "broken-meta"])
def test_a_missing_or_incomplete_model_folder_says_so_in_the_prompter(session, model, shown, logged):
    road = Road(session, model=model)
    try:
        road.create_script()
        road.record()
        road.start()
        road.wait_status("failed")
        assert road.status()["message"] == shown
        wait_for(lambda: shown in road.status_line(), timeout=20, what="the status line")
        assert logged in road.log()
        road.shot("model-" + (model.__name__ if model else "missing"))
        road.read(0, 5)
        assert road.road("positions") == []

        # Mended, closed and started again: the model is read anew and listening starts.
        folder = os.path.join(os.path.dirname(road.binary), "models", "eng1")
        shutil.rmtree(folder, ignore_errors=True)
        demo_reading.write_model(folder)
        road.overlay_button("Close")
        wait_for(lambda: len(session.visible_windows()) == 1, timeout=20, what="the overlay to close")
        road.start()
        road.wait_status("listening")
    finally:
        road.close()
