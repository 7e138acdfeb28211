// Replays the trace of the numpy float32 pacer (pacer_reference.py, written at build time) on the
// program's pacer and compares every tick's result and the whole record after every operation, bit for
// bit (any NaN matches any NaN: which NaN an operation gives is the hardware's business).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/pacer/pacer.h"

namespace lumen::desktop {
namespace {

float f32(const std::string& hex) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
}
double f64(const std::string& hex) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
}

bool same(float a, float b) {
  return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::optional<double> optional_f64(const std::string& token) {
  if (token == "-") return std::nullopt;
  return f64(token);
}

// The differences between the record and the expected state; empty when they agree.
std::string compare(const Pacer& got, std::istringstream& want) {
  std::string reader_ms, reader_y, tick_ms, line_px, scroll_y, velocity, speed, ahead;
  want >> reader_ms >> reader_y >> tick_ms >> line_px >> scroll_y >> velocity >> speed >> ahead;
  std::string out;
  const auto check = [&](bool ok, const char* field) {
    if (!ok) out += std::string(" ") + field;
  };
  const auto want_reader = optional_f64(reader_ms);
  check(got.reader_ms.has_value() == want_reader.has_value() && (!want_reader || same(*got.reader_ms, *want_reader)),
        "reader_ms");
  if (want_reader) check(same(got.reader_y, f32(reader_y)), "reader_y");
  const auto want_tick = optional_f64(tick_ms);
  check(got.tick_ms.has_value() == want_tick.has_value() && (!want_tick || same(*got.tick_ms, *want_tick)), "tick_ms");
  check(same(got.line_px, f32(line_px)), "line_px");
  check(same(got.scroll_y, f32(scroll_y)), "scroll_y");
  check(same(got.velocity, f32(velocity)), "velocity");
  check(same(got.speed, f32(speed)), "speed");
  check(got.ahead == (ahead == "1"), "ahead");
  return out;
}

TEST(PacerTrace, MatchesTheFloat32ReferenceBitForBit) {
  std::ifstream in(LUMEN_PACER_TRACE);
  ASSERT_TRUE(in) << LUMEN_PACER_TRACE;
  Pacer pacer;
  std::string line;
  int number = 0, ticks = 0, finite_ticks = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream fields(line);
    std::string op, a, b, c, bar;
    fields >> op;
    if (op == "C") {
      fields >> a >> b >> c >> bar;
      pacer = Pacer::create(f32(a), f32(b), f32(c));
    } else if (op == "R") {
      fields >> a >> bar;
      pacer.reset(f32(a));
    } else if (op == "A") {
      fields >> a >> b >> bar;
      pacer.reader_at(f32(a), f64(b));
    } else if (op == "T") {
      fields >> a >> bar >> b;
      const float result = pacer.tick(f64(a));
      ASSERT_TRUE(same(result, f32(b))) << "line " << number << ": " << line << "\n got " << result;
      ++ticks;
      finite_ticks += std::isfinite(result);
    } else {
      FAIL() << "line " << number << ": " << line;
    }
    ASSERT_EQ(bar, "|") << "line " << number;
    const std::string wrong = compare(pacer, fields);
    ASSERT_TRUE(wrong.empty()) << "line " << number << ": " << line << "\n differs in" << wrong;
  }
  // The trace really moves the text: most ticks give a position.
  EXPECT_GT(number, 1000);
  EXPECT_GT(finite_ticks, ticks / 2);
}

}  // namespace
}  // namespace lumen::desktop
