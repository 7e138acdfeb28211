// Captures log records from any thread for the life of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"

namespace lumen::test {

class LogCapture {
 public:
  struct Line {
    log::Level level;
    std::string target;
    std::string message;
  };

  LogCapture() {
    previous_ = log::set_sink([this](const log::Record& r) {
      std::lock_guard lock(mutex_);
      lines_.push_back({r.level, std::string(r.target), std::string(r.message)});
    });
  }
  ~LogCapture() { log::set_sink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Messages that start with `prefix` (under `target`, when given).
  std::vector<std::string> starting_with(const std::string& prefix, const std::string& target = {}) const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.message.rfind(prefix, 0) == 0 && (target.empty() || l.target == target)) out.push_back(l.message);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  log::Sink previous_;
};

}  // namespace lumen::test
