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

// Answers, as a JSON string, the newer version that could not be installed as the last run ended
// (Restart or exit), or null; the main window shows it with "Couldn't install the update.". Never fails.
void update_failed(shell::Invoke& call);

// Takes the waiting update out and verifies it, then ends the program the way a close of the main
// window does: the pages send what they have pending and the window state is saved before
// install_on_exit installs the update and replaces this process with the new program. Fails with
// "No update is waiting." or, after logging "update install: {}", with "Couldn't install the
// update."; on success it never answers (the call is kept unanswered until the process is replaced).
void update_restart(shell::Invoke& call);

// For the shell's run-event handler, once the event loop has ended. After a Restart: installs its
// update and starts the program again, the new version or, when installing failed (logged as
// "update install: {}"), the old one; when an end signal came after the Restart it starts nothing.
// A failed install is recorded for the next start (record_failed_install). Otherwise takes the waiting update out and installs it when an
// empty probe file can be made in the probe folder, else logs that it waits, and never restarts.
void install_on_exit(shell::AppHandle& app);

// The fourth ancestor of the program file (the first being the folder that holds it); nullopt when
// the root is reached sooner.
std::optional<std::filesystem::path> probe_folder(const std::filesystem::path& program_file);

// Replaces this process with `program_file`, passing on this process's arguments, as cleanly as a
// fresh start (start_afresh) in `working_folder`. Returns only when that fails.
Error restart_program(const std::filesystem::path& program_file, const std::filesystem::path& working_folder);

}  // namespace lumen::updater
