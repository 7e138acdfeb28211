/*
 * Appends lines to one size-capped file and keeps its length in memory. open() seeds that count
 * from the file's real size and write_line() adds to it. start_fresh() zeroes it when an empty
 * file takes the old one's place.
 */
#include "shell/gtk/log_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen::shell {
namespace {

constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT;
constexpr int kFileMode = 0644;

bool write_all(int fd, std::string_view bytes) {
  // write() may take only part of the bytes, so the rest is offered again until none is left.
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

std::unique_ptr<LogFile> LogFile::open(const std::filesystem::path& file, std::uint64_t max_size,
                                       std::string* error) {
  const auto failed = [error](std::string reason) -> std::unique_ptr<LogFile> {
    if (error) *error = std::move(reason);
    return nullptr;
  };
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return failed(ec.message());
  std::unique_ptr<LogFile> log(new LogFile(file, max_size));
  int code = 0;
  log->file_ = open_regular_file(file, kAppend, kFileMode, code);
  if (!log->file_) return failed(file.string() + ": " + read_error_text(code));
  struct stat info {};
  if (::fstat(log->file_.get(), &info) != 0) return failed(file.string() + ": " + os_error_text(errno));
  log->size_ = static_cast<std::uint64_t>(info.st_size);
  if (log->size_ >= max_size && !log->start_fresh(code)) return failed(file.string() + ": " + read_error_text(code));
  return log;
}

LogFile::~LogFile() = default;

bool LogFile::start_fresh(int& error) {
  file_.reset();
  size_ = 0;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  // O_TRUNC empties the file if the removal above failed, so a size_ of 0 still holds.
  file_ = open_regular_file(path_, kAppend | O_TRUNC, kFileMode, error);
  return static_cast<bool>(file_);
}

bool LogFile::write_line(std::string_view line) {
  const std::uint64_t length = line.size() + 1;
  int error = 0;
  // With max_size_ 100 and size_ 90, a 9-byte line has length 10 and still fits; a 10-byte line
  // starts a fresh file.
  if (size_ > 0 && size_ + length > max_size_) {
    if (!start_fresh(error)) return false;
  }
  // Empty when start_fresh() failed on an earlier line; size_ is then 0, so the check above was
  // skipped.
  if (!file_) return false;
  const bool ok = write_all(file_.get(), line) && write_all(file_.get(), "\n");
  // Count what was asked even after a short write: the next check then errs on the side of a fresh file.
  size_ += length;
  return ok;
}

}  // namespace lumen::shell
