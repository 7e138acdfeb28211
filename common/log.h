// The program's one logger: records with a target per module and a level, handed to one sink.
// The shell's log plugin installs the sink (standard output and the log file); until then records go
// to standard error. Records below the level filter (info by default) are dropped before formatting.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace lumen::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::chrono::system_clock::time_point time;
};

using Sink = std::function<void(const Record&)>;

// Replaces the sink and returns the previous one; an empty sink restores standard error.
Sink set_sink(Sink sink);
void set_max_level(Level level);
Level max_level();
bool enabled(Level level);

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);
// "[2026-12-19][03:04:05][target][INFO] message", without the line end; the time in UTC. Target and
// message may hold outside text (a page's log call, a script id), so a line is always one line of
// bounded length: control characters, line and paragraph separators and bytes that are not UTF-8 are
// escaped (`\n`, `\r`, `\t`, `\0`, `\x1b`, `\u{2028}`), and a message longer than kMaxMessageBytes
// after escaping is cut there and says how much it left out. No line of ours can thus outgrow the
// log file's 40,000 bytes or wipe it in one go.
std::string format_line(const Record& record);

inline constexpr std::size_t kMaxMessageBytes = 2'000;

void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}

// The module targets.
inline constexpr std::string_view kDesktop = "lumenscrivet_desktop";
inline constexpr std::string_view kState = "lumenscrivet_desktop::state";
inline constexpr std::string_view kVoice = "lumenscrivet_desktop::voice";
inline constexpr std::string_view kMic = "lumenscrivet_desktop::mic";
inline constexpr std::string_view kUpdater = "lumenscrivet_desktop::updater";

}  // namespace lumen::log
