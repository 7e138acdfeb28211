// The record of an update that could not be installed when the program ended (at a Restart or at
// exit): written then, read once by the next start, so the main window can tell the user instead
// of offering the same version again as if nothing had happened. `.update-failed.json` in the
// application data folder: {"version": "0.2.0"}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace lumen::updater {

inline constexpr std::string_view kFailedInstallFile = ".update-failed.json";

// Notes that `version` could not be installed; a failure to write is logged and changes nothing else.
void record_failed_install(const shell::AppHandle& app, std::string_view version);

// The version the record names, when it is newer than `running`; the record is removed either way.
// A record that is not a small regular file holding that document counts as none.
std::optional<std::string> take_failed_install(const shell::AppHandle& app, std::string_view running);

}  // namespace lumen::updater
