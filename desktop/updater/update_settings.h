// The user's update settings, `updates.json` in the application data folder: read in every cycle of
// the update loop, never written. Anything but a valid document counts as auto_check true.
#pragma once

#include <optional>
#include <string_view>

#include "shell/app_handle.h"

namespace lumen::updater {

struct Settings {
  bool auto_check = true;
};

// Strict JSON: an object with exactly one `auto_check` (other keys skipped), or an array holding
// only the value. The value must be a boolean. nullopt for anything else.
std::optional<Settings> parse_update_settings(std::string_view bytes);

// Never fails: no folder, no file, an unreadable file or an invalid document all give true (the last two
// with a warn line).
Settings load_update_settings(const shell::AppHandle& app);

}  // namespace lumen::updater
