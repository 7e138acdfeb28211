// The updater as the shell sees it: its settings, registered once at start-up as managed state of
// the application handle, and read by the check, the restart command and the exit handler.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "desktop/updater/updater.h"
#include "shell/app_handle.h"

namespace lumen::updater {

// Sends `changed` with the one name to every window (the program passes its emit_changed).
using ChangedEmitter = std::function<void(shell::AppHandle&, std::string_view)>;

struct UpdaterPlugin {
  UpdaterOptions options;
  ChangedEmitter emit_changed;
};

// Registers the updater's settings with `app`. An empty `options.program_file` is filled from
// /proc/self/exe now, before any install can replace the file.
void register_updater(shell::AppHandle& app, UpdaterOptions options, ChangedEmitter emit_changed);

// The registered settings, or null before register_updater.
std::shared_ptr<UpdaterPlugin> updater_plugin(const shell::AppHandle& app);

}  // namespace lumen::updater
