// Replacing this process with a program that starts as cleanly as a start by the user would: no
// descriptor of this process, no child process of it, every signal at its default (those the
// program was started with ignored stay ignored) and an empty signal mask, in a working folder
// that exists.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/updater/result.h"

namespace lumen::updater {

inline constexpr std::chrono::seconds kChildrenGrace{5};

// The working folder to give the program that replaces this one, taken before an install swaps
// the program folder: the current one by its path (so one inside the program folder becomes the
// same place in the new folder), or `fallback` when it has none.
std::filesystem::path working_folder_by_name(const std::filesystem::path& fallback);

// Ends every child process of this one (asked to end, then killed after `grace`) and reaps it.
void end_child_processes(std::chrono::milliseconds grace = kChildrenGrace);

// Ends the children, marks every descriptor above standard error close-on-exec, gives the signals
// their defaults and an empty mask, enters `working_folder`, and replaces this process with
// `program_file` and `args` (args[0] included). Returns only when that fails.
Error start_afresh(const std::filesystem::path& program_file, std::vector<std::string> args,
                   const std::filesystem::path& working_folder);

}  // namespace lumen::updater
