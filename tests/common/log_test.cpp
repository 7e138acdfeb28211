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
  auto previous = set_sink([&](const Record& r) { seen.emplace_back(r.message); });
  debug(kDesktop, "hidden {}", 1);
  info(kDesktop, "shown {}", 2);
  error(kState, "error: {}", "x");
  set_sink(std::move(previous));
  EXPECT_EQ(seen, (std::vector<std::string>{"shown 2", "error: x"}));
}

}  // namespace
}  // namespace lumen::log
