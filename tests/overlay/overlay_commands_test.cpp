#include "desktop/overlay/overlay_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/lib/dispatch.h"
#include "desktop/overlay/option_string_response.h"
#include "desktop/overlay/overlay.h"
#include "desktop/state/app_state.h"
#include "desktop/voice/voice.h"
#include "tests/support/fake_app.h"

namespace lumen::desktop {
namespace {

using lumen::testing::Answer;
using shell::Json;

class OverlayCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>("models", nullptr);
    app.manage(state);
  }

  Answer call(std::string name, Json args = Json::object(), std::string window = "main") {
    Answer answer;
    auto invoke = lumen::testing::make_call(app, std::move(name), std::move(args), answer, std::move(window));
    EXPECT_TRUE(invoke_handler(invoke));
    EXPECT_EQ(answer.count(), 1);
    return answer;
  }
  std::string text(const Answer& answer) {
    return (answer.resolved() ? "" : "rejected: ") + answer.value().dump();
  }
  std::string open(const std::string& id) { return text(call("overlay_open", {{"scriptId", id}})); }
  std::string script() { return text(call("overlay_script", Json::object(), "overlay")); }
  // The journal without the answers: what was sent, in order.
  std::vector<std::string> sent() {
    std::vector<std::string> lines;
    for (const auto& line : app.journal()) {
      if (line.rfind("emit", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  lumen::testing::FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(OverlayCommands, OpenRemembersSendsAndShows) {
  auto& overlay = app.add_window("overlay");
  EXPECT_EQ(script(), "null");

  EXPECT_EQ(open("a1"), "null");
  EXPECT_EQ(script(), "\"a1\"");
  EXPECT_TRUE(overlay.visible);
  EXPECT_EQ(overlay.requests, (std::vector<std::string>{"show", "focus"}));

  // Again, already shown: every step again. An empty id is an id like any other.
  EXPECT_EQ(open(""), "null");
  EXPECT_EQ(script(), "\"\"");
  EXPECT_EQ(overlay.requests, (std::vector<std::string>{"show", "focus", "show", "focus"}));
  EXPECT_EQ(sent(), (std::vector<std::string>{"emit_to overlay float \"a1\"", "emit_to overlay float \"\""}));

  EXPECT_EQ(text(call("overlay_close")), "null");
  EXPECT_EQ(script(), "null");
  EXPECT_FALSE(overlay.visible);
}

TEST_F(OverlayCommands, OpenFailures) {
  // No overlay window: the id stays remembered and `float` sent.
  EXPECT_EQ(open("b2"), "rejected: \"The overlay isn't available.\"");
  EXPECT_EQ(script(), "\"b2\"");
  EXPECT_EQ(sent(), (std::vector<std::string>{"emit_to overlay float \"b2\""}));

  // A refused show answers the shell's own text; no focus request follows.
  auto& overlay = app.add_window("overlay");
  overlay.show_error = "the window cannot be shown";
  EXPECT_EQ(open("c3"), "rejected: \"the window cannot be shown\"");
  EXPECT_EQ(script(), "\"c3\"");
  EXPECT_EQ(overlay.requests, (std::vector<std::string>{"show"}));

  // A failed send does not fail the command.
  overlay.show_error.reset();
  app.emit_fails = true;
  EXPECT_EQ(open("d4"), "null");
  EXPECT_EQ(script(), "\"d4\"");

  // A missing or non-text id is refused before anything is remembered or sent.
  app.emit_fails = false;
  app.clear();
  for (const Json& args : {Json::object(), Json{{"scriptId", 5}}, Json{{"scriptId", nullptr}}}) {
    EXPECT_EQ(call("overlay_open", args).resolved(), false) << args.dump();
  }
  EXPECT_EQ(script(), "\"d4\"");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(OverlayCommands, CloseWhileHiddenStillPausesClearsAndTellsEveryWindow) {
  auto& overlay = app.add_window("overlay");
  overlay.hide_error = "cannot hide";  // ignored, like a failed send
  open("e5");
  with_voice(state->voice, [](VoiceState& voice) { voice.status = VoiceStatus::listening(); });
  app.clear();

  EXPECT_EQ(text(call("overlay_close")), "null");
  EXPECT_EQ(current_voice_status(state->voice).state(), VoiceStatus::State::Ready);
  EXPECT_EQ(script(), "null");
  // The voice status first (pause_voice), then `float` null to every window.
  EXPECT_EQ(sent(), (std::vector<std::string>{"emit voice " + VoiceStatus::ready().to_json().dump(),
                                             "emit float null"}));

  // Closing again: nothing listens and nothing is remembered, yet every step runs.
  overlay.hide_error.reset();
  app.clear();
  app.emit_fails = true;
  EXPECT_EQ(text(call("overlay_close")), "null");
  EXPECT_EQ(sent(), (std::vector<std::string>{"emit float null"}));
  EXPECT_EQ(overlay.requests.back(), "hide");

  // Without an overlay window the other steps still run.
  lumen::testing::FakeApp bare;
  close_overlay(bare);
  EXPECT_EQ(bare.journal(), (std::vector<std::string>{"emit float null"}));
}

TEST(Overlay, LabelIsExact) {
  EXPECT_TRUE(is_overlay("overlay"));
  for (std::string_view other : {"main", "Overlay", "OVERLAY", "overlay2", "overla", "overlay ", "", " overlay"}) {
    EXPECT_FALSE(is_overlay(other)) << '"' << other << '"';
  }
  EXPECT_FALSE(is_overlay(std::string_view("overlay\0", 8)));
}

TEST(OptionStringResponse, StringOrNull) {
  lumen::testing::FakeApp app;
  for (const auto& [value, written] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "null"}, {"", "\"\""}, {"a \"b\"\n\\", R"("a \"b\"\n\\")"}}) {
    Answer answer;
    auto invoke = lumen::testing::make_call(app, "overlay_script", Json::object(), answer);
    option_string_response(invoke, value);
    EXPECT_TRUE(answer.resolved());
    EXPECT_EQ(answer.value().dump(), written);
  }
}

}  // namespace
}  // namespace lumen::desktop
