/*
 * Drives the pacer commands through the command dispatcher, as a window's calls would, and checks
 * both the JSON answer and the pacer left behind. The fixture's fake app holds the state, in which
 * a map keyed by window label keeps one pacer per window. Calls within a test act on that same
 * map, so their order matters: a start creates the pacer, a reader sample lets it move, and ticks
 * then advance it on times the test passes in, with no real clock. The last test leaves the
 * commands aside and checks the float-to-JSON conversion alone.
 */
#include "desktop/pacer/pacer_commands.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "desktop/lib/dispatch.h"
#include "desktop/pacer/float_text.h"
#include "desktop/state/app_state.h"
#include "tests/support/fake_app.h"

namespace lumen::desktop {
namespace {

using lumen::testing::Answer;
using shell::Json;

class PacerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test keeps its own pointer to the state it hands to the app, so it can read what the
    // commands wrote. Each test gets a new fixture, hence an empty pacer map.
    state = std::make_shared<AppState>("models", nullptr);
    app.manage(state);
  }

  // Passing nullopt as the window makes a call that comes from no window. The count is checked as
  // soon as the handler returns, so a command that answers later, or twice, fails here.
  Answer call(std::string name, Json args = Json::object(), std::optional<std::string> window = "overlay") {
    Answer answer;
    auto invoke = lumen::testing::make_call(app, std::move(name), std::move(args), answer, std::move(window));
    EXPECT_TRUE(invoke_handler(invoke));
    EXPECT_EQ(answer.count(), 1);
    return answer;
  }
  // The answer's JSON text; "rejected: ..." for a failure.
  std::string text(const Answer& answer) {
    return answer.resolved() ? answer.value().dump() : "rejected: " + answer.value().dump();
  }
  std::string start(float line, float position, float speed, const std::string& window = "overlay") {
    return text(call("pacer_start", {{"lineHeight", line}, {"position", position}, {"readingSpeed", speed}}, window));
  }
  std::string tick(double now_ms, const std::string& window = "overlay") {
    return text(call("pacer_tick", {{"nowMs", now_ms}}, window));
  }
  // Returns a copy taken under the map's lock and then the pacer's own lock, so a "before" value
  // stays as it was while later commands change the stored pacer. Empty means that the label has
  // no entry, not that the pacer has no reader sample.
  std::optional<Pacer> pacer_of(const std::string& label) {
    auto map = state->pacers.lock();
    auto found = map->find(label);
    if (found == map->end()) return std::nullopt;
    return *found->second->lock();
  }

  lumen::testing::FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(PacerCommands, WithoutAPacerEveryCommandAnswersNullAndCreatesNothing) {
  EXPECT_EQ(tick(0), "null");
  EXPECT_EQ(text(call("pacer_reader_at", {{"at", 10}, {"nowMs", 0}})), "null");
  EXPECT_EQ(text(call("pacer_reset", {{"position", 10}})), "null");
  EXPECT_EQ(text(call("pacer_relayout", {{"lineHeight", 30}, {"position", 10}, {"readerAt", 12}, {"scale", 1}})),
            "null");
  EXPECT_EQ(text(call("pacer_stop")), "null");
  EXPECT_TRUE(state->pacers.lock()->empty());

  EXPECT_EQ(start(40, 0, 100), "null");
  // The first stop removes the entry; the second finds none and still resolves with null.
  EXPECT_EQ(text(call("pacer_stop")), "null");
  EXPECT_EQ(text(call("pacer_stop")), "null");
  EXPECT_EQ(tick(16), "null");
  EXPECT_TRUE(state->pacers.lock()->empty());
}

TEST_F(PacerCommands, StartThenTickAnswersThePositionAsASingle) {
  // The shortest decimal that reads back as the float, not the float's double.
  for (const auto& [position, written] : std::vector<std::pair<float, std::string>>{
           {0.1f, "0.1"}, {123.456f, "123.456"}, {-2.5f, "-2.5"}, {16777217.0f, "16777216.0"}, {3e-8f, "3e-08"}}) {
    // Without a reader sample the tick answers the start position unchanged, and each pass
    // replaces the pacer of the pass before. 16777217 is 2^24 + 1, which single precision cannot
    // hold, so that literal is already 16777216.
    start(40, position, 100);
    EXPECT_EQ(tick(0), written);
  }
  // Whole numbers are arguments like any other.
  EXPECT_EQ(text(call("pacer_start", {{"lineHeight", 40}, {"position", 0}, {"readingSpeed", 100}})), "null");
  EXPECT_EQ(tick(1500), "0.0");
  EXPECT_EQ(text(call("pacer_reader_at", {{"at", 0}, {"nowMs", 1500}})), "null");
  EXPECT_EQ(pacer_of("overlay")->reader_ms, 1500.0);
  EXPECT_EQ(*pacer_of("overlay")->tick_ms, 1500.0);
}

TEST_F(PacerCommands, ASecondStartReplacesThePacerWhole) {
  start(40, 0, 100);
  call("pacer_reader_at", {{"at", 0}, {"nowMs", 0}});
  for (double ms = 0; ms <= 500; ms += 16) tick(ms);
  // The text must have moved by now, or the standstill checked after the second start would prove
  // nothing. The loop's last tick was at 496 ms, so this one covers 20 ms.
  ASSERT_NE(tick(516), "0.0");

  start(0.25f, 300, -5);
  const auto fresh = pacer_of("overlay");
  ASSERT_TRUE(fresh);
  // Out-of-range arguments are raised to their minimum instead of refused: a line height of 0.25
  // becomes 1 and a speed of -5 becomes 0.
  EXPECT_EQ(fresh->line_px, 1.0f);
  EXPECT_EQ(fresh->speed, 0.0f);
  EXPECT_FALSE(fresh->reader_ms || fresh->tick_ms);
  // It stands still until the next reader position.
  EXPECT_EQ(tick(532), "300.0");
  EXPECT_EQ(tick(548), "300.0");
  call("pacer_reader_at", {{"at", 400}, {"nowMs", 548}});
  EXPECT_NE(tick(564), "300.0");
}

TEST_F(PacerCommands, RelayoutMovesThePacerOverToTheNewLayout) {
  start(40, 0, 100);
  call("pacer_reader_at", {{"at", 200}, {"nowMs", 0}});
  for (double ms = 0; ms <= 500; ms += 16) tick(ms);
  const Pacer before = *pacer_of("overlay");
  // The new position and reader position are taken as given, while the scale applies to the speed:
  // 100 px/s becomes 50. The sample's time has no pixels in it and stays.
  EXPECT_EQ(text(call("pacer_relayout", {{"lineHeight", 20}, {"position", 90}, {"readerAt", 100}, {"scale", 0.5}})),
            "null");
  const Pacer after = *pacer_of("overlay");
  EXPECT_EQ(after.line_px, 20.0f);
  EXPECT_EQ(after.scroll_y, 90.0f);
  EXPECT_EQ(after.reader_y, 100.0f);
  EXPECT_EQ(after.speed, before.speed * 0.5f);
  EXPECT_EQ(after.reader_ms, before.reader_ms);
  // It goes on from the new position, forward.
  const float next = std::stof(tick(516));
  EXPECT_GT(next, 90.0f);
  EXPECT_LT(next, 100.0f);
}

TEST_F(PacerCommands, WindowsHaveIndependentPacers) {
  start(40, 10, 100, "main");
  start(40, 20, 100, "overlay");
  call("pacer_reader_at", {{"at", 500}, {"nowMs", 0}}, "overlay");
  // Sent to "main" while "overlay" holds a reader sample. Had it reached the wrong pacer, that
  // sample would be gone and its position would be 7 instead of 20.
  call("pacer_reset", {{"position", 7}}, "main");
  EXPECT_EQ(tick(0, "main"), "7.0");
  EXPECT_TRUE(pacer_of("overlay")->reader_ms);
  EXPECT_EQ(pacer_of("overlay")->scroll_y, 20.0f);

  call("pacer_stop", Json::object(), "main");
  EXPECT_EQ(tick(16, "main"), "null");
  // The first tick has no earlier one to measure from and the second repeats its time, so neither
  // moves the text and the two agree whichever runs first.
  EXPECT_EQ(tick(16, "overlay"), tick(16, "overlay"));  // still there, still answering numbers
  EXPECT_NE(tick(32, "overlay"), "null");
}

TEST_F(PacerCommands, BadArgumentsLeaveTheOldPacer) {
  start(40, 5, 100);
  call("pacer_reader_at", {{"at", 50}, {"nowMs", 1000}});
  // Nothing has ticked yet, so tick_ms is empty here, and a refused tick that still recorded its
  // time would show up below. The cases run one after another on this same pacer.
  const Pacer before = *pacer_of("overlay");

  struct Case {
    const char* command;
    Json args;
    std::string message;
  };
  const std::vector<Case> cases{
      {"pacer_start", {{"lineHeight", 40}, {"position", 0}, {"readingSpeed", "fast"}},
       shell::invalid_args("pacer_start", "readingSpeed", "invalid type: string \"fast\", expected f32")},
      {"pacer_start", {{"lineHeight", 40}, {"position", 0}, {"readingSpeed", nullptr}},
       shell::invalid_args("pacer_start", "readingSpeed", "invalid type: null, expected f32")},
      // The first bad argument in order decides the message.
      {"pacer_start", {{"position", "x"}, {"readingSpeed", "y"}},
       shell::invalid_args("pacer_start", "lineHeight", "command pacer_start missing required key lineHeight")},
      {"pacer_reader_at", {{"at", 60}},
       shell::invalid_args("pacer_reader_at", "nowMs", "command pacer_reader_at missing required key nowMs")},
      {"pacer_reader_at", {{"at", true}, {"nowMs", 0}},
       shell::invalid_args("pacer_reader_at", "at", "invalid type: boolean `true`, expected f32")},
      {"pacer_tick", {{"nowMs", "1"}},
       shell::invalid_args("pacer_tick", "nowMs", "invalid type: string \"1\", expected f64")},
      {"pacer_reset", Json::object(),
       shell::invalid_args("pacer_reset", "position", "command pacer_reset missing required key position")},
      {"pacer_relayout", {{"lineHeight", 30}, {"position", 0}, {"readerAt", 0}},
       shell::invalid_args("pacer_relayout", "scale", "command pacer_relayout missing required key scale")},
  };
  for (const Case& c : cases) {
    // The message goes through Json so that the quotes inside it are escaped as they are in the
    // answer's text.
    EXPECT_EQ(text(call(c.command, c.args)), "rejected: " + Json(c.message).dump()) << c.command;
    const Pacer after = *pacer_of("overlay");
    EXPECT_EQ(after.reader_ms, before.reader_ms) << c.command;
    EXPECT_EQ(after.reader_y, before.reader_y) << c.command;
    EXPECT_EQ(after.scroll_y, before.scroll_y) << c.command;
    EXPECT_EQ(after.tick_ms, before.tick_ms) << c.command;
  }
}

TEST_F(PacerCommands, CallsWithoutAWindowOrStateAreRefused) {
  start(40, 5, 100);
  for (const char* name : {"pacer_start", "pacer_reader_at", "pacer_tick", "pacer_reset", "pacer_relayout", "pacer_stop"}) {
    // The window is checked first, before the state and the arguments.
    EXPECT_EQ(text(call(name, Json::object(), std::nullopt)), "rejected: " + Json(shell::no_window(name)).dump());
  }
  // A stop was among the refused calls, so the entry must still be there, and a size of 1 shows
  // that the refused start stored nothing under some other label.
  EXPECT_TRUE(pacer_of("overlay"));
  EXPECT_EQ(state->pacers.lock()->size(), 1u);

  // This app has no state. The argument object is empty too, so for start and tick the expected
  // message also shows that the state is checked before the arguments.
  lumen::testing::FakeApp bare;
  for (const char* name : {"pacer_start", "pacer_tick", "pacer_stop"}) {
    Answer answer;
    auto invoke = lumen::testing::make_call(bare, name, Json::object(), answer, std::string("overlay"));
    ASSERT_TRUE(invoke_handler(invoke));
    EXPECT_EQ(answer.value(), shell::state_not_managed(name));
  }
}

TEST_F(PacerCommands, NonFiniteResultsAnswerNullUntilAFinitePosition) {
  // Beyond the single-precision range: an infinity.
  EXPECT_EQ(text(call("pacer_start", {{"lineHeight", 40}, {"position", 1e39}, {"readingSpeed", 100}})), "null");
  EXPECT_EQ(pacer_of("overlay")->scroll_y, std::numeric_limits<float>::infinity());
  call("pacer_reader_at", {{"at", 0}, {"nowMs", 0}});
  for (double ms = 0; ms <= 200; ms += 16) EXPECT_EQ(tick(ms), "null") << ms;
  // A tick with a non-finite result still changes the pacer.
  EXPECT_EQ(*pacer_of("overlay")->tick_ms, 192.0);

  // A reset also drops the reader sample, so the ticks at 208 and 224 answer the position just
  // set. The new sample after them lets the text move again, now from a finite position.
  call("pacer_reset", {{"position", -1e39}});
  EXPECT_EQ(tick(208), "null");
  call("pacer_reset", {{"position", 12}});
  EXPECT_EQ(tick(224), "12.0");
  call("pacer_reader_at", {{"at", 12}, {"nowMs", 224}});
  for (double ms = 240; ms <= 400; ms += 16) EXPECT_NE(tick(ms), "null") << ms;
}

TEST(FloatJson, ReadsBackAsTheFloatsShortestDecimal) {
  // A fixed seed makes a failure repeatable. Random bit patterns reach every exponent, tiny and
  // huge values alike, where random values from a range would cluster; patterns that are
  // infinities or NaN are skipped.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int k = 0; k < 200'000; ++k) {
    std::uint32_t pattern = bits(random);
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    if (!std::isfinite(value)) continue;
    char shortest[64];
    // Called with a float, to_chars writes the fewest digits that identify that float. Parsed as a
    // double this gives 0.1 for 0.1f, whereas widening the float would give 0.10000000149011612.
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    double decimal = 0;
    std::from_chars(shortest, end, decimal);

    const std::string written = float_json(value).dump();
    double back = 0;
    ASSERT_EQ(std::from_chars(written.data(), written.data() + written.size(), back).ec, std::errc()) << written;
    // Numbers are compared rather than texts, since the two writers may format the same decimal
    // differently, such as 12 and 12.0.
    ASSERT_EQ(back, decimal) << written << " for " << std::string_view(shortest, end - shortest);
    ASSERT_EQ(static_cast<float>(back), value) << written;
  }
}

}  // namespace
}  // namespace lumen::desktop
