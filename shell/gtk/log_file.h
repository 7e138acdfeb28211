// The log plugin's one file. At start a file of max_size bytes or more is deleted; before a line is
// written, a non-empty file that the line would take past max_size is deleted and started afresh,
// so the file can reach exactly max_size, and a single longer line still lands whole in a fresh file.
// No older file is ever kept. Not thread-safe: the logger's sink lock serialises calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/regular_file.h"

namespace lumen::shell {

class LogFile {
 public:
  // nullptr with the reason in *error when the folder or the file cannot be made, or when what stands
  // at `file` is not a regular file (a FIFO, a device, a folder, a link to one): it is opened without
  // waiting and checked before a byte is written. A link to a regular file is followed.
  static std::unique_ptr<LogFile> open(const std::filesystem::path& file, std::uint64_t max_size, std::string* error);
  ~LogFile();

  // Writes one formatted line; the line end is added here. False when the write failed.
  bool write_line(std::string_view line);
  std::uint64_t size() const { return size_; }

 private:
  LogFile(std::filesystem::path file, std::uint64_t max_size) : path_(std::move(file)), max_size_(max_size) {}
  bool start_fresh(int& error);

  std::filesystem::path path_;
  std::uint64_t max_size_;
  FileDescriptor file_;
  std::uint64_t size_ = 0;
};

}  // namespace lumen::shell
