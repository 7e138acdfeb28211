// What reads and empties the waiting-update slot: the two commands of the main window's update
// notice, and the installation when the program exits.
#pragma once

#include <filesystem>
#include <optional>

#include "desktop/updater/result.h"
#include "shell/app_handle.h"
#include "shell/invoke.h"

namespace lumen::updater {

// Answers the waiting update's version as a JSON string, or null. Never fails.
void update_ready(shell::Invoke& call);

// Takes the waiting update out, verifies and installs it, then replaces this process with the new
// program. Fails with "No update is waiting." or, after logging "update install: {}", with
// "Couldn't install the update."; on success it never answers.
void update_restart(shell::Invoke& call);

// For the shell's run-event handler, once the event loop has ended: takes the waiting update out
// and installs it when an empty probe file can be made in the probe folder, else logs that it
// waits. Never restarts the program.
void install_on_exit(shell::AppHandle& app);

// The fourth ancestor of the program file (the first being the folder that holds it); nullopt when
// the root is reached sooner.
std::optional<std::filesystem::path> probe_folder(const std::filesystem::path& program_file);

// Replaces this process with `program_file`, passing on this process's arguments. Returns only
// when that fails.
Error restart_program(const std::filesystem::path& program_file);

}  // namespace lumen::updater
