"""A font face that arrives after the prompter's text was laid out: the serif face is fetched on its first
use, so a fresh program's first "Serif" choice lays the text out once in a fallback face and again when the
face has come, often at the same size. The reader keeps their place through both, paused and while the
text follows the demonstration model's voice, and an alignment change after it still finds the place."""
import re

from conftest import wait_for
from test_overlay import screen_point
from test_reading_place import DISTANCE, PLACE, WATCH, after_frames, place
from test_road import Road
from test_shell import invoke

SERIF_LOADED = """
return [...document.fonts].some((face) => face.family.includes('Source Serif') && face.status === 'loaded')
  && document.fonts.status === 'loaded';
"""


def choose(road, **changes):
    """Saves appearance fields as the main window's style panel does, and waits for the prompter to take them."""
    road.main()
    current = invoke(road.driver, "appearance")["ok"]
    assert "ok" in invoke(road.driver, "save_appearance", {"appearance": dict(current, **changes)})
    road.overlay()
    style = {"font": "fontFamily", "align": "textAlign"}
    wait_for(lambda: all(
        (value if key == "align" else "serif") in road.driver.execute_script(
            f"return document.querySelector('.no-scrollbar .prompter-text').style.{style[key]}")
        for key, value in changes.items()), timeout=20, what=f"the prompter to take {changes}")


def serif_arrived(road):
    road.overlay()
    wait_for(lambda: road.driver.execute_script(SERIF_LOADED), timeout=20, what="the serif face")
    after_frames(road, 5)


def distance(road, offset):
    road.overlay()
    return road.driver.execute_script(DISTANCE, offset)["lines"]


def test_paused_the_first_serif_choice_and_the_alignment_after_it_keep_the_place(session):
    road = Road(session, words=420)
    try:
        road.start_following()
        road.overlay()
        assert not road.driver.execute_script(SERIF_LOADED)
        x, y = screen_point(session, road.driver, ".no-scrollbar", 0.5, 0.6)
        session.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "30", "--delay", "30", "5")
        wait_for(lambda: re.search(r"scrolled by hand to (\d+)", road.log()), timeout=20, what="the hand scroll's seek")
        road.overlay_button("Pause")
        road.wait_status("ready")
        wait_for(lambda: road.still_for_frames(10), timeout=20, what="the text to stand")
        before = place(road)
        assert before["offset"] > len(road.body) // 5, before

        choose(road, font="serif")
        serif_arrived(road)
        assert abs(distance(road, before["offset"])) <= 1, (before, place(road))

        # A small scroll, then "Left": an alignment change moves no line, so the place is found again
        # only if the line model behind the scroll's note was the text's own.
        session.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "30", "5")
        wait_for(lambda: road.still_for_frames(10), timeout=20, what="the text to stand after the scroll")
        before = place(road)
        choose(road, align="start")
        after_frames(road, 5)
        assert abs(distance(road, before["offset"])) <= 0.5, (before, place(road))
    finally:
        road.close()


def test_following_the_first_serif_choice_and_the_alignment_after_it_keep_the_place(session):
    road = Road(session, words=420)
    try:
        road.start_following()
        road.overlay()
        assert not road.driver.execute_script(SERIF_LOADED)
        # Well into the script, where a layout in another face puts the lines furthest from this one's.
        seek = road.wheel(40)
        first, generation = seek["word"], seek["generation"]
        assert first > 100, seek
        road.read(first, 45, wait=False)
        positions = lambda: [p for p in road.road("positions") if p["generation"] == generation]  # noqa: E731
        wait_for(lambda: [p for p in positions() if p["word"] >= first + 12], timeout=30, what="the reader well on")
        road.overlay()
        assert road.driver.execute_script(WATCH) is True
        hands = len(re.findall(r"scrolled by hand", road.log()))

        def a_second_after(change, seen):
            """Makes a change and checks every frame for a second after each new layout it brings."""
            road.overlay()
            changes = wait_for(lambda: road.driver.execute_script(
                "const f = window.__watch.frames; return f.length ? [f[f.length - 1].changes] : null"),
                timeout=20, what="a frame watched")[0]
            change()

            def watched():
                frames = road.driver.execute_script("return window.__watch.frames")
                last = frames[-1]
                return last["changes"] > changes and last["since"] >= 1000 and frames
            road.overlay()
            frames = wait_for(watched, timeout=30, what=f"a second of frames after {seen}")
            after = [f for f in frames if f["changes"] > changes and f["since"] is not None and f["since"] <= 1000]
            worst = max(after, key=lambda f: abs(f["lines"]))
            path = [(f["changes"], f["watched"], round(f["since"]), round(f["lines"], 2)) for f in after[::6]]
            assert abs(worst["lines"]) <= 2, (seen, worst, path)

        a_second_after(lambda: (choose(road, font="serif"), serif_arrived(road)), "the first serif choice")
        a_second_after(lambda: choose(road, align="start"), "the first alignment change after it")
        # Positions go on arriving in the same generation, with no seek.
        last = max(p["word"] for p in positions())
        wait_for(lambda: [p for p in positions() if p["word"] >= last + 3], timeout=30,
                 what="positions after the new layouts")
        assert len(re.findall(r"scrolled by hand", road.log())) == hands
    finally:
        road.close()
