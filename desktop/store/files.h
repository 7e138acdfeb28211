// File operations of the script library and the appearance settings. Each opens, reads or writes and
// closes its file within the call. Failures carry the system's description of the error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/store/result.h"

namespace lumen::desktop {

// The system's description of an errno value, e.g. "No such file or directory".
std::string os_error_text(int code);

// `error` of a read that found something other than a regular file or a folder: a FIFO, a device, a
// socket. Not an errno value; read_error_text describes it.
inline constexpr int kNotARegularFile = -1;

// No limit on the size of a file read.
inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);

// The whole file as bytes; nullopt with `error` set to the errno value of the failing step. Only a
// regular file is read: it is opened without blocking (a FIFO without a writer cannot hold the call)
// and checked with fstat before a byte is read, so a folder fails with EISDIR and any other kind with
// kNotARegularFile. A file larger than `max_bytes` fails with EFBIG, also when it grows while read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error,
                                           std::size_t max_bytes = kNoSizeLimit);

// The same, relative to an open folder descriptor (used when listing a folder).
std::optional<std::string> read_whole_file_at(int dir_fd, const char* name, int& error,
                                              std::size_t max_bytes = kNoSizeLimit);

// What a failed read's `error` means: os_error_text, or "not a regular file".
std::string read_error_text(int error);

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

}  // namespace lumen::desktop
