/*
 * Closing clears the remembered script before the event goes out, so a page that reacts by asking
 * for it already gets null.
 */
#include "desktop/overlay/overlay.h"

#include "desktop/state/app_state.h"
#include "desktop/voice/voice.h"

namespace lumen::desktop {

bool is_overlay(std::string_view label) { return label == kOverlayLabel; }

void close_overlay(shell::AppHandle& app) {
  if (shell::Window* overlay = app.window(kOverlayLabel)) (void)overlay->hide();
  pause_voice(app);
  // The lock is a temporary that ends with this statement, so it isn't held during the event.
  if (auto state = app.state<AppState>()) state->overlay_script_id.lock()->reset();
  (void)app.emit(kFloatEvent, nullptr);
}

}  // namespace lumen::desktop
