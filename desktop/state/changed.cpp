/*
 * Broadcasts the name inside a one-element array, so "scripts" goes out as ["scripts"].
 */
#include "desktop/state/changed.h"

namespace lumen::desktop {

void emit_changed(shell::AppHandle& app, std::string_view name) {
  shell::Json payload = shell::Json::array();
  payload.push_back(std::string(name));
  (void)app.emit("changed", payload);
}

}  // namespace lumen::desktop
