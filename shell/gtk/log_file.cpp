/*
 * Appends lines to one size-limited file through a stdio handle and a running byte count. open()
 * sets both from what is on disk, and write_line() checks the count before it writes. Both turn to
 * start_fresh() at the limit, which replaces the file and sets the count back to zero.
 */
#include "shell/gtk/log_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace lumen::shell {

std::unique_ptr<LogFile> LogFile::open(const std::filesystem::path& file, std::uint64_t max_size,
                                       std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    if (error) *error = ec.message();
    return nullptr;
  }
  std::unique_ptr<LogFile> log(new LogFile(file, max_size));
  // A missing file also sets ec, which is no failure here: the append open below creates it and
  // the count starts at 0.
  const auto existing = std::filesystem::file_size(file, ec);
  if (!ec && existing >= max_size) {
    if (!log->start_fresh()) {
      if (error) *error = std::strerror(errno);
      return nullptr;
    }
    return log;
  }
  log->file_ = std::fopen(file.c_str(), "ab");
  if (!log->file_) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  log->size_ = ec ? 0 : existing;
  return log;
}

LogFile::~LogFile() {
  if (file_) std::fclose(file_);
}

bool LogFile::start_fresh() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  file_ = std::fopen(path_.c_str(), "wb");
  size_ = 0;
  return file_ != nullptr;
}

bool LogFile::write_line(std::string_view line) {
  // The extra byte is the line end. With a limit of 100 and 90 bytes written, a 9-byte line still
  // fits, while a 10-byte line starts a fresh file.
  const std::uint64_t length = line.size() + 1;
  if (size_ > 0 && size_ + length > max_size_) {
    if (!start_fresh()) return false;
  }
  if (!file_) return false;
  const bool ok = std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fputc('\n', file_) != EOF &&
                  std::fflush(file_) == 0;
  // Count what was asked even after a short write: the next check then errs on the side of a fresh file.
  size_ += length;
  return ok;
}

}  // namespace lumen::shell
