/*
 * Drives on_window_event against a fake app with three windows and checks what a close request
 * does to each. For the overlay, the close is prevented, the window hidden, the remembered script
 * id cleared and a null `float` sent; for the others the close goes ahead and the app exits with
 * code 0.
 */
#include "desktop/app/start_up.h"

#include <gtest/gtest.h>

#include "desktop/state/app_state.h"
#include "tests/support/fake_app.h"

namespace lumen::desktop {
namespace {

using shell::WindowEvent;

TEST(WindowEvent, OverlayCloseOnlyHidesWhileOtherWindowsExit) {
  lumen::testing::FakeApp app;
  auto state = std::make_shared<AppState>("models", nullptr);
  app.manage(state);
  auto& overlay = app.add_window("overlay");
  auto& main = app.add_window("main");
  auto& lookalike = app.add_window("Overlay");
  overlay.visible = true;
  *state->overlay_script_id.lock() = "f6";

  WindowEvent closing(WindowEvent::Kind::CloseRequested);
  on_window_event(app, overlay, closing);
  EXPECT_TRUE(closing.close_prevented());
  EXPECT_FALSE(overlay.visible);
  EXPECT_FALSE(*state->overlay_script_id.lock());
  EXPECT_EQ(app.journal(), (std::vector<std::string>{"emit float null"}));
  EXPECT_FALSE(app.exit_code());

  // Other events are ignored, for the overlay too.
  app.clear();
  WindowEvent gone(WindowEvent::Kind::Destroyed);
  on_window_event(app, overlay, gone);
  on_window_event(app, main, gone);
  EXPECT_TRUE(app.journal().empty());
  EXPECT_FALSE(app.exit_code());

  // "Overlay" differs from "overlay" only in case and still takes the exit path, so the label is
  // compared exactly.
  for (auto* window : {&lookalike, &main}) {
    WindowEvent request(WindowEvent::Kind::CloseRequested);
    on_window_event(app, *window, request);
    EXPECT_FALSE(request.close_prevented()) << window->label();
    EXPECT_EQ(app.exit_code(), 0) << window->label();
  }
  EXPECT_TRUE(app.journal().empty());
}

}  // namespace
}  // namespace lumen::desktop
