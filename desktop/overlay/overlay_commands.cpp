/*
 * Opens, closes and reports the overlay, with the script id in AppState as the shared record.
 * Opening stores the id before sending the event, so a page that asks with overlay_script gets the
 * same id the event carried.
 */
#include "desktop/overlay/overlay_commands.h"

#include <optional>
#include <string>

#include "desktop/lib/args.h"
#include "desktop/overlay/option_string_response.h"
#include "desktop/overlay/overlay.h"
#include "desktop/state/app_state.h"

namespace lumen::desktop::commands {

void overlay_open(shell::Invoke& call) {
  auto state = args::app_state(call);
  // An empty result from an args helper means the call has already been answered, so returning
  // here keeps to one answer.
  if (!state) return;
  auto script_id = args::string(call, "scriptId");
  if (!script_id) return;

  *state->overlay_script_id.lock() = *script_id;
  shell::AppHandle& app = call.app();
  (void)app.emit_to(kOverlayLabel, kFloatEvent, shell::Json(*script_id));
  shell::Window* overlay = app.window(kOverlayLabel);
  if (!overlay) {
    call.reject(kOverlayUnavailable);
    return;
  }
  if (const shell::Status shown = overlay->show(); !shown.ok()) {
    call.reject(shown.error());
    return;
  }
  (void)overlay->set_focus();
  call.resolve(nullptr);
}

void overlay_close(shell::Invoke& call) {
  close_overlay(call.app());
  call.resolve(nullptr);
}

void overlay_script(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  // Copied out in one statement, which releases the lock before the call is answered.
  std::optional<std::string> script_id = *state->overlay_script_id.lock();
  option_string_response(call, std::move(script_id));
}

}  // namespace lumen::desktop::commands
