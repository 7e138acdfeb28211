// File operations of the script library and the appearance settings. Each opens, reads or writes and
// closes its file within the call. Failures carry the system's description of the error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/store/result.h"

namespace lumen::desktop {

// The system's description of an errno value, e.g. "No such file or directory".
std::string os_error_text(int code);

// The whole file as bytes; nullopt with `error` set to the errno value of the failing step. A folder
// fails with EISDIR.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error);

// The same, relative to an open folder descriptor (used when listing a folder).
std::optional<std::string> read_whole_file_at(int dir_fd, const char* name, int& error);

// Replaces `target` with `text` through `temp` (same folder): the text is written to `temp`, flushed
// to the disk, moved over `target` in one rename, and then the folder itself is flushed so that the
// rename survives a power cut. Readers see the old or the new content, never a part. On failure the
// target keeps its old content and `temp` is left as it is (after a failed rename it holds the whole
// new text); the result is Io with the system's description.
Outcome replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view text);

// The target's name with its extension `json` replaced by `json.tmp`.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

}  // namespace lumen::desktop
