// File operations of the script library and the appearance settings. Each opens, reads or writes and
// closes its file within the call. Failures carry the system's description of the error. Reading is
// common/regular_file.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/regular_file.h"
#include "desktop/store/result.h"

namespace lumen::desktop {

// Replaces `target` with `text` through `temp` (same folder). `temp` is always a file this call creates
// (O_EXCL): whatever stands at that name, a leftover or a planted link, is removed first, never followed
// or truncated. The text is written to it, flushed to the disk, moved over `target` in one rename, and
// then the folder itself is flushed so that the rename survives a power cut. Readers see the old or the
// new content, never a part. On failure the target keeps its old content and the temporary file this
// call created is removed (a name it could not create is left alone); the result is Io with the
// system's description.
Outcome replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view text);

// The target's name with its extension `json` replaced by `json.tmp`.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Creates `dir` and every missing folder above it; an existing folder, or a link to one, is no error.
// A failure is Io and names the folder and what is wrong, so that a fatal start says what to mend:
// "the folder /d/recordings cannot be made: /d is a file, not a folder", or the system's reason with
// the folder that refused the new one ("... cannot be made in /d: Operation not permitted").
Outcome create_folders(const std::filesystem::path& dir);

}  // namespace lumen::desktop
