/*
 * Checks the text shown for an error, the change event sent to windows, and the starting values of
 * the shared application state. The error tests swap the process-wide log sink for one that
 * collects lines, because error_message both returns the text and logs the detail. The event test
 * uses a fake app that records what is sent, and the last test reaches the guarded fields through
 * their locks.
 */
#include "desktop/state/app_state.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "desktop/state/changed.h"
#include "desktop/state/error_message.h"
#include "tests/support/fake_app.h"
#include "tests/support/printers.h"

namespace lumen::desktop {
namespace {

// The sink holds a pointer to this object, so the object must not be copied or moved while
// installed. set_sink hands back the sink it replaces and the destructor restores it, so nested
// captures must end in reverse order.
struct CapturedLog {
  CapturedLog() {
    previous = log::set_sink([this](const log::Record& record) {
      lines.push_back(std::string(log::level_name(record.level)) + " " + std::string(record.target) + " " +
                      std::string(record.message));
    });
  }
  ~CapturedLog() { log::set_sink(std::move(previous)); }
  std::vector<std::string> lines;
  log::Sink previous;
};

TEST(ErrorMessage, EachVariantsMessageAndLogLine) {
  struct Case {
    AppError error;
    std::string message;
    std::vector<std::string> log;
  };
  const std::string state = "ERROR lumenscrivet_desktop::state ";
  const Case cases[] = {
      {AppError::io(""), "Something went wrong.", {state + "error: "}},
      {AppError::io("No space left on device"), "Something went wrong.", {state + "error: No space left on device"}},
      {AppError::invalid("bad script id: ../x"), "Something went wrong.", {state + "error: bad script id: ../x"}},
      {AppError::not_found("abc"), "That script no longer exists.", {}},
      {AppError::not_found(""), "That script no longer exists.", {}},
      {AppError::nothing_to_import(), "There's no text to import.", {}},
      {AppError::speech("encoder.onnx missing"), "Voice tracking isn't available.", {state + "speech: encoder.onnx missing"}},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so lines from one error cannot count towards the next.
    CapturedLog captured;
    EXPECT_EQ(error_message(c.error), c.message) << c.error.debug();
    EXPECT_EQ(captured.lines, c.log) << c.error.debug();
  }
  EXPECT_EQ(AppError::speech("encoder.onnx missing").display(), "encoder.onnx missing");
}

TEST(ErrorMessage, WritesNoLineWhenTheLoggerDropsErrors) {
  CapturedLog captured;
  const log::Level before = log::max_level();
  log::set_max_level(static_cast<log::Level>(0));
  EXPECT_EQ(error_message(AppError::io("x")), "Something went wrong.");
  // The level is global, so it goes back before the last check.
  log::set_max_level(before);
  EXPECT_TRUE(captured.lines.empty());
}

TEST(EmitChanged, SendsTheOneNameToEveryWindowAndSwallowsFailures) {
  lumen::testing::FakeApp app;
  app.add_window("main");
  app.add_window("overlay").visible = false;
  emit_changed(app, "scripts");
  app.emit_fails = true;
  emit_changed(app, "a\"b");
  const auto events = app.events();
  // Two windows and two calls give two events, not four, since a call sends once for all windows.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "*");
  EXPECT_EQ(events[0].name, "changed");
  EXPECT_EQ(events[0].payload.dump(), R"(["scripts"])");
  EXPECT_EQ(events[1].payload.dump(), R"(["a\"b"])");
}

TEST(AppStateFields, StartIdleEmptyAndUnlocked) {
  AppState state("/opt/lumen/models/eng1", std::make_shared<const Store>());
  EXPECT_EQ(state.voice.lock()->status, VoiceStatus::idle());
  EXPECT_FALSE(state.voice.lock()->session.has_value());
  EXPECT_FALSE(state.voice.lock()->worker.has_value());
  EXPECT_EQ(state.generation.load(), 0u);
  EXPECT_TRUE(state.pacers.lock()->empty());
  EXPECT_FALSE(state.overlay_script_id.lock()->has_value());
  // One atomic read-modify-write per increment, wrapping at 2^32.
  EXPECT_EQ(state.generation.fetch_add(1) + 1, 1u);
  state.generation.store(0xFFFFFFFFu);
  EXPECT_EQ(state.generation.fetch_add(1) + 1, 0u);
  // Map first, then the entry: an entry is found by a label view without copying it.
  {
    // The map guard lives to the end of this block, so found stays valid while the entry's own
    // lock is taken. The block must close before the map is locked again below.
    auto map = state.pacers.lock();
    map->emplace("overlay", std::make_unique<Guarded<Pacer>>());
    auto found = map->find(std::string_view("overlay"));
    ASSERT_NE(found, map->end());
    found->second->lock()->scroll_y = 12.5f;
  }
  EXPECT_EQ(state.pacers.lock()->at("overlay")->lock()->scroll_y, 12.5f);
}

}  // namespace
}  // namespace lumen::desktop
