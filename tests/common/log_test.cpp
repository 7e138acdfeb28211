/*
 * Checks how a log record becomes one line of text and which records reach the sink. format_line
 * puts UTC date, time, target and level before the message, escapes whatever could disturb the
 * line and cuts long messages. The sink is shared by the whole process, so a test that replaces it
 * has to put the old one back.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumen::log {
namespace {

TEST(Log, LineLayoutIsUtcDateTimeTargetLevelMessage) {
  // 2026-12-19T03:04:05Z
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1797649445));
  const Record record{Level::Warn, "lumenscrivet_desktop::voice", "paused", time};
  EXPECT_EQ(format_line(record), "[2026-12-19][03:04:05][lumenscrivet_desktop::voice][WARN] paused");
}

TEST(Log, RecordsBelowInfoNeverReachTheSink) {
  std::vector<std::string> seen;
  // The lambda refers to the local vector, so it must be uninstalled before the test returns.
  auto previous = set_sink([&](const Record& r) { seen.emplace_back(r.message); });
  debug(kDesktop, "hidden {}", 1);
  info(kDesktop, "shown {}", 2);
  error(kState, "error: {}", "x");
  set_sink(std::move(previous));
  EXPECT_EQ(seen, (std::vector<std::string>{"shown 2", "error: x"}));
}

const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1797649445));
constexpr std::string_view kPrefix = "[2026-12-19][03:04:05][webview][INFO] ";

std::string message_part(std::string_view message) {
  const std::string line = format_line(Record{Level::Info, "webview", message, kTime});
  EXPECT_EQ(line.substr(0, kPrefix.size()), kPrefix);
  return line.substr(kPrefix.size());
}

TEST(Log, OutsideTextCannotBreakOrFakeALine) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the embedded NUL, which a plain literal would lose. The
  // literal before "e," is split because a hex escape takes in every hex digit that follows, and e
  // is one.
  const std::pair<std::string, std::string> cases[] = {
      {"ok\n[2026-12-19][03:04:05][lumenscrivet_desktop::updater][INFO] update installed",
       "ok\\n[2026-12-19][03:04:05][lumenscrivet_desktop::updater][INFO] update installed"},
      {"a\0b"s, "a\\0b"},
      {"\r\t\x1b\x7f", "\\r\\t\\x1b\\x7f"},
      {"line\u2028sep\u2029", "line\\u{2028}sep\\u{2029}"},
      {"next\xc2\x85line", "next\\u{85}line"},     // U+0085 NEXT LINE
      {"bad \xff\xc3( end", "bad \\xff\\xc3( end"},  // not UTF-8
      {"Gr\xc3\xbc\xc3\x9f" "e, \\ and \"quotes\"", "Gr\xc3\xbc\xc3\x9f" "e, \\ and \"quotes\""},  // kept as they are
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(message_part(message), shown) << shown;
}

TEST(Log, LongMessageIsCutAndSaysHowMuchItLeftOut) {
  const std::string huge = "id " + std::string(10'000'000, 'x');
  const std::string shown = message_part(huge);
  const std::string kept = huge.substr(0, kMaxMessageBytes);
  EXPECT_EQ(shown, kept + " [... " + std::to_string(huge.size() - kMaxMessageBytes) + " more bytes]");

  // The cut never splits an escape or a UTF-8 sequence, and counts the escaped length.
  const std::string filler(kMaxMessageBytes - 1, 'a');
  // One byte is left: the escaped newline needs two, so it is dropped whole and counted as one
  // source byte. The two-byte letter below is dropped the same way but counts as 2, while a plain
  // "b" just fits.
  EXPECT_EQ(message_part(filler + "\n"), filler + " [... 1 more bytes]");
  EXPECT_EQ(message_part(filler + "\xc3\xa9"), filler + " [... 2 more bytes]");
  EXPECT_EQ(message_part(filler + "b"), filler + "b");
  const std::string escapes(kMaxMessageBytes, '\n');
  // Each newline takes two bytes, so half of them fill the limit. The suffix only supplies a
  // length here: the count has to have four digits.
  EXPECT_EQ(message_part(escapes).size(), kMaxMessageBytes + std::string(" [... 1000 more bytes]").size());
}

}  // namespace
}  // namespace lumen::log
