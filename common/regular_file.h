// Opening and reading files the program finds on disk, which may be anything a user or another
// program left there: a FIFO, a device, a folder, a link to either, a file of any size. Only a
// regular file is used. Files are opened without blocking (a FIFO without a writer cannot hold the
// call, nor one without a reader), never become the controlling terminal, are closed on exec, and
// are checked with fstat before a byte is read or written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace lumen {

// One owned file descriptor, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now and reports the failure of close itself (a write error can surface only here).
  int close_now();

 private:
  int fd_ = -1;
};

// The system's description of an errno value, e.g. "No such file or directory".
std::string os_error_text(int code);

// `error` of an open or read that found something other than a regular file or a folder: a FIFO, a
// device, a socket. Not an errno value; read_error_text describes it.
inline constexpr int kNotARegularFile = -1;

// No limit on the size of a file read.
inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);

// Opens `path` with `flags` (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...) and `mode` as said above.
// A folder fails with EISDIR, any other kind that is not a regular file with kNotARegularFile. A link
// is followed: a link the user made to a regular file elsewhere is used like the file.
FileDescriptor open_regular_file(const std::filesystem::path& path, int flags, int mode, int& error);

// The whole file as bytes; nullopt with `error` set to the errno value of the failing step (or
// kNotARegularFile). A file larger than `max_bytes` fails with EFBIG, also when it grows while read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error,
                                           std::size_t max_bytes = kNoSizeLimit);

// The same, relative to an open folder descriptor (used when listing a folder).
std::optional<std::string> read_whole_file_at(int dir_fd, const char* name, int& error,
                                              std::size_t max_bytes = kNoSizeLimit);

// What a failed open or read's `error` means: os_error_text, or "not a regular file".
std::string read_error_text(int error);

}  // namespace lumen
