// The new program shows that it starts on this machine before the old one is given up: run with
// --version, it must load its libraries and answer with its version, within a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/updater/result.h"

namespace lumen::updater {

inline constexpr std::string_view kVersionFlag = "--version";
inline constexpr std::chrono::seconds kProgramCheckLimit{30};

// What the program prints, alone on its line, when it is started with kVersionFlag.
std::string version_answer(std::string_view version);

// Runs `program` with kVersionFlag (standard input and error on /dev/null, every signal at its
// default) and succeeds when it exits with 0 having printed version_answer(version). A program
// still running at `limit` is killed.
Status check_program_starts(const std::filesystem::path& program, std::string_view version,
                            std::chrono::milliseconds limit = kProgramCheckLimit);

}  // namespace lumen::updater
