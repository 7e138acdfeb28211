#include "desktop/store/files.h"

#include <cerrno>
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

std::optional<std::string> read_all(int fd, int& error) {
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

AppError io_error(int code) { return AppError::io(os_error_text(code)); }

}  // namespace

std::string os_error_text(int code) { return std::system_category().message(code); }

std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return read_all(file.fd, error);
}

std::optional<std::string> read_whole_file_at(int dir_fd, const char* name, int& error) {
  Fd file(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return read_all(file.fd, error);
}

Outcome replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view text) {
  {
    Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.fd < 0) return io_error(errno);
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t put = ::write(file.fd, text.data() + written, text.size() - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        return io_error(errno);
      }
      written += static_cast<std::size_t>(put);
    }
    // Without this flush a power cut after the rename can leave the target empty or half written:
    // the rename may reach the disk before the data does.
    if (::fsync(file.fd) != 0) return io_error(errno);
    if (file.close_now() != 0) return io_error(errno);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return io_error(errno);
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
