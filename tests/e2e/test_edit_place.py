"""An edit of the shown script in the main window's editor keeps the reader's place in the prompter: text
inserted or deleted above the line at the reading line, words changed on that line and text added at the
end leave it there, paused and while following, and listening starts again from it."""
import re

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import wait_for
from test_reading_place import DISTANCE, READING_LINE, after_frames, click, place
from test_road import Road

LINES = 80
WATCHED = "Line 19 "


def numbered(count):
    return "\n".join(f"Line {n} amber birch cedar" for n in range(1, count + 1))


class Editor:
    """The main window's script editor, typed into by WebDriver as a user types."""

    def __init__(self, road):
        self.road = road

    def text(self):
        self.road.main()
        return self.road.driver.execute_script("return document.querySelector('textarea[aria-label=\"Script\"]').value")

    def edit(self, start, end, keys):
        """Selects start..end of the script's text (a caret where they are equal) and types `keys` over it;
        waits until the prompter shows the saved text."""
        road = self.road
        road.main()
        area = road.driver.find_element("css selector", 'textarea[aria-label="Script"]')
        area.click()
        road.driver.execute_script("arguments[0].setSelectionRange(arguments[1], arguments[2])", area, start, end)
        before = self.text()
        # Keys to the focused element, where its caret is (an element's own send_keys moves the caret to the end).
        ActionChains(road.driver).send_keys(keys.replace("\n", Keys.ENTER)).perform()
        typed = "" if keys == Keys.BACK_SPACE else keys
        wanted = before[:start] + typed + before[end:]
        wait_for(lambda: self.text() == wanted, timeout=20, what="the editor to take the keys")
        road.overlay()
        wait_for(lambda: road.driver.execute_script(
            "return document.querySelector('.no-scrollbar .prompter-text').textContent") == wanted,
            timeout=20, what="the prompter to show the edited script")
        after_frames(road, 3)
        return wanted


def lines_from_watched(road, body):
    road.overlay()
    return road.driver.execute_script(DISTANCE, body.index(WATCHED))["lines"]


def test_edits_above_on_and_after_the_reading_line_keep_it_there_paused_and_following(session):
    road = Road(session)
    road.body = numbered(LINES)
    try:
        road.start_following()
        road.overlay_button("Pause")
        road.wait_status("ready")
        # "Line 19" at the reading line.
        road.overlay()
        road.driver.execute_script(READING_LINE + "scroller().scrollTop = model().scrollFor(arguments[0]);",
                                   road.body.index(WATCHED))
        wait_for(lambda: road.still_for_frames(5), timeout=20, what="the text to stand")
        off = lines_from_watched(road, road.body)
        assert abs(off) < 0.05, (off, place(road))
        editor = Editor(road)
        assert editor.text() == road.body

        body = road.body
        edits = [
            ("five lines inserted at the top", lambda b: (0, 0, "".join(f"Added {n}\n" for n in range(1, 6)))),
            ("three lines deleted above", lambda b: (b.index("Line 15 "), b.index("Line 18 "), Keys.BACK_SPACE)),
            ("words changed on the reading line", lambda b: (b.index("amber", b.index(WATCHED)),
                                                             b.index("\n", b.index(WATCHED)), "quite other words")),
            ("text added at the end", lambda b: (len(b), len(b), "\nAnd a last line to close")),
        ]
        for seen, where in edits:
            start, end, keys = where(body)
            body = editor.edit(start, end, keys)
            off = lines_from_watched(road, body)
            assert abs(off) <= 0.5, (seen, off, place(road))

        # Following: Start listens from the line kept, and an edit while following starts listening
        # again from where that line now is.
        starts = lambda: re.findall(r"start at scroll (\d+), offset (\d+)", road.log())  # noqa: E731
        seen_starts = len(starts())
        click(road, "Start")
        road.wait_status("listening")
        start = wait_for(lambda: starts()[seen_starts:], timeout=20, what="the start")[0]
        assert int(start[1]) == body.index(WATCHED), (start, body.index(WATCHED))
        seen_starts = len(starts())
        body = editor.edit(0, 0, "Added above while following\n")
        off = lines_from_watched(road, body)
        assert abs(off) <= 0.5, ("an edit while following", off, place(road))
        start = wait_for(lambda: starts()[seen_starts:], timeout=60, what="listening to start again")[0]
        assert int(start[1]) == body.index(WATCHED), (start, body.index(WATCHED))
        road.wait_status("listening")
        off = lines_from_watched(road, body)
        assert abs(off) <= 0.5, ("listening again", off, place(road))
    finally:
        road.close()
