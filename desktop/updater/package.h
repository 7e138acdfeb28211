// Installing a Linux update package: a gzip-compressed tar of the whole program folder. It is
// unpacked into a new folder beside the program folder and swapped in by renaming, so the program
// folder is at every moment either the old one or the complete new one; on any failure the old one
// stays in place and the new folder is removed.
//
// Unpacking refuses what could reach outside the new folder or make a surprising file: absolute
// paths, ".." components, an entry stored twice, links whose target lies outside the folder, and
// device files, fifos and sockets. Owners and set-id bits are not restored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "desktop/updater/result.h"

namespace lumen::updater {

// Unpacks `package` into `destination`, which must not exist yet (it is created). On failure
// whatever was written is removed again.
Status unpack_package(std::span<const std::uint8_t> package, const std::filesystem::path& destination);

// Unpacks into a new folder beside the folder that holds `program_file`, adds what the user put
// into the old folder's models/ and the package does not bring (an entry of models/ the package
// brings replaces the old one whole; an empty models/ brings nothing), checks that the new folder
// holds a regular, executable file of the same name that starts here and answers with `version`
// (check_program_starts), then swaps the folders and removes the old one. What an earlier install
// that was cut short left beside the program folder is removed first.
Status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& program_file,
                       std::string_view version);

// Removes the folders an install that was cut short (killed, or the power gone) left beside the
// folder that holds `program_file`, except those an install in another running copy still holds.
void remove_install_leftovers(const std::filesystem::path& program_file);

}  // namespace lumen::updater
