#include "desktop/store/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen::desktop {
namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and reports the failure of close itself (a write error can surface only here).
  int close_now() {
    const int result = ::close(fd);
    fd = -1;
    return result;
  }
};

constexpr std::uintmax_t kReserveCap = 64 * 1024 * 1024;

// Reads what `open` gave, after checking with fstat that it is a regular file no larger than
// `max_bytes`. Reading stops one byte past the limit, so a file that grows meanwhile cannot run on.
std::optional<std::string> read_regular(const Fd& file, int& error, std::size_t max_bytes) {
  if (file.fd < 0) {
    error = errno;
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    error = errno;
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = kNotARegularFile;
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
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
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

// O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for one; O_NOCTTY: a terminal
// never becomes the program's controlling one.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Creates `temp` as a new file. A name already there (a leftover of an earlier write, or anything
// planted) is unlinked and the creation tried again: unlink removes a link itself, never its target.
int create_temp_file(const std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;
  return -1;
}

AppError io_error(int code) { return AppError::io(os_error_text(code)); }

}  // namespace

std::string os_error_text(int code) { return std::system_category().message(code); }

std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error, std::size_t max_bytes) {
  const Fd file(::open(path.c_str(), kReadFlags));
  return read_regular(file, error, max_bytes);
}

std::optional<std::string> read_whole_file_at(int dir_fd, const char* name, int& error, std::size_t max_bytes) {
  const Fd file(::openat(dir_fd, name, kReadFlags));
  return read_regular(file, error, max_bytes);
}

std::string read_error_text(int error) {
  if (error == kNotARegularFile) return "not a regular file";
  return os_error_text(error);
}

Outcome replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view text) {
  {
    Fd file(create_temp_file(temp));
    if (file.fd < 0) return io_error(errno);
    // From here the temporary file is ours: a save that fails takes it away again, so a refusal (a full
    // disk, say) leaves nothing behind beside the target.
    const auto failed = [&temp](int code) {
      ::unlink(temp.c_str());
      return io_error(code);
    };
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t put = ::write(file.fd, text.data() + written, text.size() - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      written += static_cast<std::size_t>(put);
    }
    // Without this flush a power cut after the rename can leave the target empty or half written:
    // the rename may reach the disk before the data does.
    if (::fsync(file.fd) != 0) return failed(errno);
    if (file.close_now() != 0) return failed(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno);
  }
  // The rename lives in the folder; flush the folder so the new name survives a power cut too.
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return io_error(errno);
  if (::fsync(dir.fd) != 0) return io_error(errno);
  return Done{};
}

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp.replace_extension("json.tmp");
  return temp;
}

}  // namespace lumen::desktop
