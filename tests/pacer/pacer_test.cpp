#include "desktop/pacer/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace lumen::desktop {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A pacer whose reader sample was taken at `at` px, `ms` ms.
Pacer sampled(float line, float position, float speed, float at, double ms) {
  Pacer pacer = Pacer::create(line, position, speed);
  pacer.reader_at(at, ms);
  return pacer;
}

TEST(Pacer, CreateAndResetStartValues) {
  struct Case {
    float line, speed;
    float want_line, want_speed;
  };
  for (const Case& c : std::vector<Case>{{40, 100, 40, 100}, {0.5f, -3, 1, 0}, {0, 0, 1, 0}, {kNaN, kNaN, 1, 0}}) {
    Pacer pacer = Pacer::create(c.line, 12.5f, c.speed);
    EXPECT_EQ(pacer.line_px, c.want_line) << c.line;
    EXPECT_EQ(pacer.speed, c.want_speed) << c.speed;
    EXPECT_EQ(pacer.scroll_y, 12.5f);
    EXPECT_EQ(pacer.velocity, 0.0f);
    EXPECT_FALSE(pacer.reader_ms || pacer.tick_ms || pacer.ahead);
  }

  Pacer moving = sampled(40, 0, 100, 0, 0);
  for (double ms = 0; ms <= 500; ms += 16) moving.tick(ms);
  ASSERT_NE(moving.velocity, 0.0f);
  moving.reset(300);
  EXPECT_FALSE(moving.reader_ms || moving.tick_ms || moving.ahead);
  EXPECT_EQ(moving.scroll_y, 300.0f);
  EXPECT_EQ(moving.velocity, 0.0f);
  EXPECT_EQ(moving.line_px, 40.0f);
  EXPECT_EQ(moving.speed, 100.0f);
  // The first tick after a reset has no time to measure from, and there is no sample: it stands still.
  EXPECT_EQ(moving.tick(10'000), 300.0f);
  EXPECT_EQ(moving.tick(10'050), 300.0f);
}

// Forward samples after the timed one (at 1000 ms): the gap, after rounding to single precision, decides
// whether the speed is measured and whether the sample's time is taken.
TEST(Pacer, ReaderGapsDecideSpeedAndTime) {
  struct Case {
    double gap_ms;
    bool measured;
    bool time_taken;
  };
  const std::vector<Case> cases{
      {200, true, true},         {4000, true, true},         {199.9, false, false},
      {4000.5, false, true},     {4000.0002, true, true},    {199.999996, true, true},
      {50, false, false},        {10'000, false, true},
  };
  for (const Case& c : cases) {
    Pacer pacer = sampled(40, 0, 100, 10, 1000);
    pacer.reader_at(60, 1000 + c.gap_ms);
    const float dt = static_cast<float>(c.gap_ms / 1000.0);
    const float want_speed = c.measured ? (50.0f / dt - 100.0f) * 0.3f + 100.0f : 100.0f;
    EXPECT_EQ(pacer.speed, want_speed) << c.gap_ms;
    EXPECT_EQ(*pacer.reader_ms, c.time_taken ? 1000 + c.gap_ms : 1000.0) << c.gap_ms;
    EXPECT_EQ(pacer.reader_y, 60.0f) << c.gap_ms;
  }
}

TEST(Pacer, SpeedFromSamples) {
  // The first sample only starts the timing.
  Pacer pacer = Pacer::create(40, 0, 100);
  pacer.reader_at(500, 0);
  EXPECT_EQ(pacer.speed, 100.0f);

  // A speed of exactly 0 is replaced by the first measured rate.
  Pacer silent = sampled(40, 0, 0, 0, 0);
  silent.reader_at(90, 300);
  EXPECT_EQ(silent.speed, 90.0f / 0.3f);

  // A sample too soon keeps the older time: the next one is measured from the newer position over
  // the time since the older one.
  Pacer quick = sampled(40, 0, 0, 0, 0);
  quick.reader_at(20, 100);
  quick.reader_at(80, 400);
  EXPECT_EQ(quick.speed, 60.0f / 0.4f);
  EXPECT_EQ(*quick.reader_ms, 400.0);

  // The same position changes nothing; a backward one takes time and position and keeps the speed.
  Pacer back = sampled(40, 0, 100, 200, 0);
  back.reader_at(200, 900);
  EXPECT_EQ(*back.reader_ms, 0.0);
  back.reader_at(150, 1200);
  EXPECT_EQ(*back.reader_ms, 1200.0);
  EXPECT_EQ(back.reader_y, 150.0f);
  EXPECT_EQ(back.speed, 100.0f);
  // So does a position that is not a number.
  back.reader_at(kNaN, 1300);
  EXPECT_EQ(*back.reader_ms, 1300.0);
  EXPECT_TRUE(std::isnan(back.reader_y));
  EXPECT_EQ(back.speed, 100.0f);
}

TEST(Pacer, TicksBeforeTheFirstSampleStandStill) {
  Pacer pacer = Pacer::create(40, 75, 100);
  pacer.velocity = 3;  // left from before: ticks without a sample leave it and `ahead` alone
  pacer.ahead = true;
  for (double ms : {0.0, 16.0, 500.0, 400.0}) {
    EXPECT_EQ(pacer.tick(ms), 75.0f);
    EXPECT_EQ(*pacer.tick_ms, ms);
  }
  EXPECT_EQ(pacer.velocity, 3.0f);
  EXPECT_TRUE(pacer.ahead);

  // The next tick measures dt from the last of those ticks (400 ms), not the earliest.
  Pacer fresh = Pacer::create(40, 75, 100);
  fresh.tick(0);
  fresh.tick(400);
  fresh.reader_at(75, 400);
  Pacer twin = Pacer::create(40, 75, 100);
  twin.tick(400);
  twin.reader_at(75, 400);
  EXPECT_EQ(fresh.tick(416), twin.tick(416));
}

// The target is probed through the `ahead` test of a pacer's first tick, which moves nothing (dt 0):
// the text at position p is ahead exactly when p > target + 2.05 lines.
TEST(Pacer, TargetFadesOutAndIsCapped) {
  struct Case {
    double since_ms;
    float speed;
    float lead;  // the expected extrapolation past the reader sample, px
  };
  const float line = 1000;
  const std::vector<Case> cases{
      {0, 100, 50},     {300, 100, 80},   {800, 100, 110},  {1050, 100, 55}, {1300, 100, 0},
      {5000, 100, 0},   {-200, 100, 50},  {300, 5000, 450},  // capped at 0.45 line
  };
  for (const Case& c : cases) {
    for (float offset : {-0.01f, 0.01f}) {
      const float position = 2050 + c.lead + offset;
      Pacer pacer = sampled(line, position, c.speed, 0, 0);
      EXPECT_EQ(pacer.tick(c.since_ms), position);
      EXPECT_EQ(pacer.ahead, offset > 0) << c.since_ms << " ms, speed " << c.speed << ", offset " << offset;
    }
  }
}

TEST(Pacer, ExtrapolationNeverPassesHalfALineAhead) {
  // However fast the reader, the text stays within 0.45 line + 0.1 line of the last reader position.
  for (float speed : {100.0f, 10'000.0f, 1e9f}) {
    Pacer pacer = sampled(10, 0, speed, 0, 0);
    float highest = 0;
    for (double ms = 0; ms <= 3000; ms += 16) highest = std::max(highest, pacer.tick(ms));
    EXPECT_LE(highest, 5.5f) << speed;
    EXPECT_GT(highest, 4.0f) << speed;
  }
}

TEST(Pacer, TextComesToRestAfterTheReaderStops) {
  // Behind the reader: it moves up and stops no more than 0.1 line past.
  Pacer behind = sampled(10, 0, 0, 100, 0);
  float highest = 0;
  for (double ms = 0; ms <= 10'000; ms += 16) highest = std::max(highest, behind.tick(ms));
  EXPECT_LE(highest, 101.0f);
  EXPECT_GT(behind.scroll_y, 99.0f);

  // Past it by less than 2.05 lines: it stays where it is.
  Pacer past = sampled(10, 115, 50, 100, 0);
  for (double ms = 1300; ms <= 5000; ms += 16) EXPECT_EQ(past.tick(ms), 115.0f);
  EXPECT_FALSE(past.ahead);
}

TEST(Pacer, AheadHysteresisBringsTheTextBack) {
  Pacer pacer = sampled(10, 100, 0, 100, 0);
  pacer.tick(0);
  pacer.reader_at(70, 100);  // backward: 3 lines behind the text
  EXPECT_EQ(*pacer.reader_ms, 100.0);
  float last = pacer.tick(116);
  EXPECT_TRUE(pacer.ahead);
  bool cleared = false;
  for (double ms = 132; ms < 20'000 && !cleared; ms += 16) {
    const float before = pacer.scroll_y;
    const float y = pacer.tick(ms);
    EXPECT_LE(y, last);
    last = y;
    // Set while the text is past the target (70), cleared at the first tick that finds it at or before.
    cleared = !pacer.ahead;
    EXPECT_EQ(cleared, before <= 70.0f) << ms;
  }
  ASSERT_TRUE(cleared);
  EXPECT_LT(last, 80.0f);  // well inside the 2.05 lines that set it

  // Within 2.05 lines past the target, `ahead` stays clear.
  Pacer near = sampled(10, 120, 0, 100, 0);
  near.tick(0);
  near.reader_at(100.5f, 100);
  near.tick(116);
  EXPECT_FALSE(near.ahead);
}

TEST(Pacer, TickClockRules) {
  // A clock that goes back, or repeats, does not move the text.
  Pacer pacer = sampled(40, 0, 100, 0, 0);
  for (double ms = 0; ms <= 400; ms += 16) pacer.tick(ms);
  const float y = pacer.scroll_y;
  ASSERT_GT(pacer.velocity, 0.0f);
  EXPECT_EQ(pacer.tick(300), y);
  EXPECT_EQ(pacer.tick(300), y);
  EXPECT_EQ(*pacer.tick_ms, 300.0);

  // A pause over 100 ms between frames counts as 100 ms.
  Pacer a = sampled(40, 0, 100, 0, 0);
  a.tick(0);
  a.velocity = 50;
  const float long_pause = a.tick(2000);
  EXPECT_NEAR(long_pause, 0.1f * a.velocity, 1e-4f);

  // A zero-length tick still stops a forward velocity when the text is past the limit.
  Pacer stop = sampled(40, 0, 100, 0, 0);
  for (double ms = 0; ms <= 600; ms += 16) stop.tick(ms);
  ASSERT_GT(stop.velocity, 0.0f);
  const float before = stop.scroll_y;
  const double last_tick = *stop.tick_ms;
  stop.reader_at(before - 30, last_tick);  // backward, less than 2.05 lines: the limit is now behind the text
  EXPECT_EQ(stop.tick(last_tick), before);
  EXPECT_EQ(stop.velocity, 0.0f);
}

// Every pixel quantity of the pacer scales together, so a pacer carried over to a layout `scale`
// times as large goes on exactly as the old one does, scaled: it neither glides back nor starts
// its speed over.
TEST(Pacer, RelayoutGoesOnAsTheOldLayoutScaled) {
  for (const float scale : {0.5f, 0.8f, 1.25f, 2.0f}) {
    Pacer old_layout = sampled(40, 0, 60, 0, 0);
    double ms = 0;
    float reader = 0;
    auto follow = [&](Pacer& pacer, float factor, double until) {
      float y = 0;
      for (double t = ms; t < until; t += 16) {
        if (static_cast<long>(t) % 256 == 0) pacer.reader_at((reader + t * 0.08f) * factor, t);
        y = pacer.tick(t);
      }
      return y;
    };
    follow(old_layout, 1, 3000);
    ms = 3008;
    Pacer relaid = old_layout;
    relaid.relayout(40 * scale, old_layout.scroll_y * scale, old_layout.reader_y * scale, scale);
    EXPECT_FLOAT_EQ(relaid.speed, old_layout.speed * scale);
    EXPECT_FLOAT_EQ(relaid.velocity, old_layout.velocity * scale);
    EXPECT_EQ(relaid.reader_ms, old_layout.reader_ms);
    EXPECT_EQ(relaid.tick_ms, old_layout.tick_ms);
    for (const double until : {3100.0, 4000.0, 6000.0}) {
      const float want = follow(old_layout, 1, until) * scale;
      const float got = follow(relaid, scale, until);
      EXPECT_NEAR(got, want, 1e-3f * want) << scale << " at " << until;
      ms = until;
    }
  }

  // Without a reader sample there is no reader to move: it stands still at the new position.
  Pacer waiting = Pacer::create(40, 100, 60);
  waiting.tick(0);
  waiting.relayout(20, 50, 999, 0.5f);
  EXPECT_FALSE(waiting.reader_ms);
  EXPECT_EQ(waiting.line_px, 20.0f);
  EXPECT_EQ(waiting.speed, 30.0f);
  EXPECT_EQ(waiting.tick(16), 50.0f);
  // A scale that is not a number leaves no speed behind rather than a NaN one.
  waiting.relayout(20, 50, 0, kNaN);
  EXPECT_EQ(waiting.speed, 0.0f);
}

TEST(Pacer, NonFinitePositionStaysUntilReset) {
  Pacer pacer = sampled(40, std::numeric_limits<float>::infinity(), 100, 0, 0);
  for (double ms = 0; ms <= 500; ms += 16) EXPECT_FALSE(std::isfinite(pacer.tick(ms))) << ms;
  pacer.reset(20);
  pacer.reader_at(20, 600);
  for (double ms = 600; ms <= 900; ms += 16) EXPECT_TRUE(std::isfinite(pacer.tick(ms))) << ms;
}

}  // namespace
}  // namespace lumen::desktop
