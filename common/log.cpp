#include "common/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace lumen::log {
namespace {

std::mutex sink_mutex;
Sink& current_sink() {
  static Sink sink;
  return sink;
}
std::atomic<Level> filter{Level::Info};

}  // namespace

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex);
  return std::exchange(current_sink(), std::move(sink));
}

void set_max_level(Level level) { filter.store(level, std::memory_order_relaxed); }
Level max_level() { return filter.load(std::memory_order_relaxed); }
bool enabled(Level level) { return static_cast<int>(level) <= static_cast<int>(max_level()); }

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_line(const Record& record) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(record.time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, record.target, level_name(record.level),
                     record.message);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  const Record record{level, target, message, std::chrono::system_clock::now()};
  std::lock_guard lock(sink_mutex);
  if (current_sink()) {
    current_sink()(record);
    return;
  }
  const std::string line = format_line(record);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace lumen::log
