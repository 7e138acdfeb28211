// The updater as the shell sees it: its settings, registered once at start-up as managed state of
// the application handle, and read by the check, the restart command and the exit handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/updater/updater.h"
#include "shell/app_handle.h"

namespace lumen::updater {

// Sends `changed` with the one name to every window (the program passes its emit_changed).
using ChangedEmitter = std::function<void(shell::AppHandle&, std::string_view)>;

// Ends the program the way a close of its main window does (the program passes its own); Restart
// calls it, and installs once the event loop has ended. Without one, Restart asks for the exit.
using ProgramEnder = std::function<void(shell::AppHandle&)>;

struct UpdaterPlugin {
  UpdaterOptions options;
  ChangedEmitter emit_changed;
  ProgramEnder end_program;
  // The newer version that the last run could not install as it ended (taken from its record).
  std::optional<std::string> failed_version;
};

// Registers the updater's settings with `app`. An empty `options.program_file` is filled from
// /proc/self/exe now, before any install can replace the file. The record of an install that failed
// as the last run ended is read (and removed) now.
void register_updater(shell::AppHandle& app, UpdaterOptions options, ChangedEmitter emit_changed,
                      ProgramEnder end_program = {});

// The registered settings, or null before register_updater.
std::shared_ptr<UpdaterPlugin> updater_plugin(const shell::AppHandle& app);

}  // namespace lumen::updater
