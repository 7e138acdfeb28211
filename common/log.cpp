/*
 * Filters log records by level and hands those that pass to one installed sink, or prints them to
 * standard error when none is set. write stamps the record with the time and calls the sink under
 * a mutex, so records from several threads reach it one after another. format_line builds the
 * printed text; it passes target and message through append_escaped, which keeps the record on one
 * line and bounds its length.
 */
#include "common/log.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>

#include "common/utf8.h"

namespace lumen::log {
namespace {

// Guards the sink and is held while it runs. A sink must not call write or set_sink itself, as the
// mutex is not recursive.
std::mutex sink_mutex;
// A local static is built on first use, so code that logs during static initialisation finds a
// usable, empty sink. Callers hold sink_mutex.
Sink& current_sink() {
  static Sink sink;
  return sink;
}
// Read without the mutex, so a dropped record costs one atomic load.
std::atomic<Level> filter{Level::Info};

bool is_separator_or_c1(char32_t scalar) {
  return (scalar >= 0x80 && scalar <= 0x9F) || scalar == 0x2028 || scalar == 0x2029;
}

// The escaped form of one byte below 0x20 or DEL.
void append_control(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\0': out += "\\0"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
  }
}

// Appends `text` with every character that could break or fake a line escaped, up to `limit` bytes of
// output; an escape or a UTF-8 sequence is never split. Returns how many bytes of `text` went in.
std::size_t append_escaped(std::string& out, std::string_view text, std::size_t limit) {
  const std::size_t start = out.size();
  std::string piece;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    piece.clear();
    std::size_t length = 1;
    if (byte < 0x20 || byte == 0x7F) {
      append_control(piece, byte);
    } else if (byte < 0x80) {
      piece += static_cast<char>(byte);
    } else {
      const utf8::Sequence sequence = utf8::decode(text, pos);
      length = sequence.length;
      if (!sequence.valid) {
        for (std::size_t k = 0; k < length; ++k) {
          fmt::format_to(std::back_inserter(piece), "\\x{:02x}", static_cast<unsigned char>(text[pos + k]));
        }
      } else if (is_separator_or_c1(sequence.scalar)) {
        fmt::format_to(std::back_inserter(piece), "\\u{{{:x}}}", static_cast<std::uint32_t>(sequence.scalar));
      } else {
        piece.append(text.substr(pos, length));
      }
    }
    // A piece goes in whole or not at all. With a limit of 2,000, a text of 3,000 line feeds takes
    // two bytes for each: 1,000 go in and the return value is 1,000.
    if (out.size() - start + piece.size() > limit) break;
    out += piece;
    pos += length;
  }
  return pos;
}

}  // namespace

Sink set_sink(Sink sink) {
  // Waits for a running sink call to end, so write is no longer using the previous sink once it is
  // returned.
  std::lock_guard lock(sink_mutex);
  return std::exchange(current_sink(), std::move(sink));
}

void set_max_level(Level level) { filter.store(level, std::memory_order_relaxed); }
Level max_level() { return filter.load(std::memory_order_relaxed); }
// Severer levels have lower numbers: under Info (3), Warn (2) passes and Debug (4) does not.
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
  std::string line = fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][", utc.tm_year + 1900, utc.tm_mon + 1,
                                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  append_escaped(line, record.target, kMaxMessageBytes);
  line += "][";
  line += level_name(record.level);
  line += "] ";
  const std::size_t taken = append_escaped(line, record.message, kMaxMessageBytes);
  if (taken < record.message.size()) {
    fmt::format_to(std::back_inserter(line), " [... {} more bytes]", record.message.size() - taken);
  }
  return line;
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
