#include "common/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen {
namespace {

constexpr std::uintmax_t kReserveCap = 64 * 1024 * 1024;

// O_NONBLOCK: opening a FIFO that has no writer (or, to write, no reader) would otherwise wait for
// one; O_NOCTTY: a terminal never becomes the program's controlling one.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Keeps what `open` gave only when fstat says it is a regular file.
FileDescriptor checked_regular(int fd, int& error) {
  FileDescriptor file(fd);
  if (!file) {
    error = errno;
    return file;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = errno;
    return {};
  }
  if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = kNotARegularFile;
    return {};
  }
  return file;
}

// Reads a regular file no larger than `max_bytes`. Reading stops one byte past the limit, so a file
// that grows meanwhile cannot run on.
std::optional<std::string> read_regular(const FileDescriptor& file, int& error, std::size_t max_bytes) {
  if (!file) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = errno;
    return std::nullopt;
  }
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > max_bytes) {
    error = EFBIG;
    return std::nullopt;
  }
  std::string bytes;
  // The size is a hint only (a sparse file can claim far more than it holds, /proc files claim 0).
  bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kReserveCap)));
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    if (static_cast<std::size_t>(got) > max_bytes - bytes.size()) {
      error = EFBIG;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

void FileDescriptor::reset(int fd) {
  if (const int old = std::exchange(fd_, fd); old >= 0) ::close(old);
}

int FileDescriptor::close_now() {
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

std::string os_error_text(int code) { return std::system_category().message(code); }

FileDescriptor open_regular_file(const std::filesystem::path& path, int flags, int mode, int& error) {
  FileDescriptor file = checked_regular(::open(path.c_str(), flags | kOpenFlags, mode), error);
  // Opened to write without waiting, a FIFO that no one reads (or a device that is not there) answers ENXIO.
  if (!file && error == ENXIO) error = kNotARegularFile;
  return file;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error, std::size_t max_bytes) {
  return read_regular(open_regular_file(path, O_RDONLY, 0, error), error, max_bytes);
}

std::optional<std::string> read_whole_file_at(int dir_fd, const char* name, int& error, std::size_t max_bytes) {
  return read_regular(checked_regular(::openat(dir_fd, name, O_RDONLY | kOpenFlags), error), error, max_bytes);
}

std::string read_error_text(int error) {
  if (error == kNotARegularFile) return "not a regular file";
  return os_error_text(error);
}

}  // namespace lumen
