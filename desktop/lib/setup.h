// The setup hook: runs once on the main thread when the event loop starts, after the configured
// windows exist and before any command is served. It creates the data folders, builds the Store and
// the one AppState and registers it, gives the overlay its first place when the window-state file has
// none for it, and last starts the updater's background thread. A failure is fatal to start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "shell/app_handle.h"
#include "shell/status.h"

namespace lumen::desktop {

shell::Status setup_app(shell::AppHandle& app);

// The last step of setup: starting the updater's background thread. The program starts the real one;
// tests pass their own so no thread outlives their fake application.
using UpdaterStarter = std::function<shell::Status(shell::AppHandle& app)>;
shell::Status setup_app(shell::AppHandle& app, const UpdaterStarter& start_updater);

// Starts updater::auto_update_thread on a detached thread with the default stack; a thread that cannot
// be started is a fatal setup error.
shell::Status start_updater_thread(shell::AppHandle& app);

// Whether `.window-state.json` in the configuration folder remembers the overlay: the file exists, is
// valid UTF-8 and contains the text "overlay" with its quotation marks. It is not parsed as JSON.
bool overlay_has_saved_place(const std::optional<std::filesystem::path>& config_dir);

// Centres the overlay at the top of the primary monitor's work area, 8 logical pixels down, unless
// it has a saved place. Nothing here can fail start-up.
void place_overlay_first_time(shell::AppHandle& app);

}  // namespace lumen::desktop
