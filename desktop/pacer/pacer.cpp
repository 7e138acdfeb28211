#include "desktop/pacer/pacer.h"

#include <cmath>

namespace lumen::desktop {
namespace {

// Tuning, as single-precision values.
constexpr float kFadeStart = 0.8f;     // s of silence before the extrapolation starts to fade
constexpr float kFadeRate = 2.0f;      // 1/s: the fade takes 0.5 s
constexpr float kLookCap = 0.6f;       // s: the extrapolation looks no further past the sample
constexpr float kLookAhead = 0.5f;     // s: how far ahead of the reader the text aims
constexpr float kLeadCapLines = 0.45f;
constexpr float kLimitLines = 0.1f;    // how far past the target the text may run
constexpr float kAheadLines = 2.05f;   // past the target by more than this: bring the text back
constexpr float kPull = 1.2f;          // 1/s: desired velocity per px of distance to the target
constexpr float kSpeedCap = 3.0f;
constexpr float kLinesPerSecond = 2.0f;
constexpr float kTimeConstant = 0.35f;  // s: how fast the velocity follows the desired one
constexpr float kSpeedWeight = 0.3f;    // weight of a new measurement in the speed average
constexpr float kShortestGap = 0.2f;    // s: reader gaps measured for the speed
constexpr float kLongestGap = 4.0f;
constexpr double kLongestTick = 0.1;    // s: a longer pause between frames counts as this

// IEEE 754 minNum/maxNum: a NaN operand gives the other one. Written out rather than std::fmin so
// the choice between equal operands (+0/-0) is fixed too.
float min_num(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

float max_num(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

// A NaN x comes through unchanged.
template <typename T>
T clamp(T x, T lo, T hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

// Seconds between two clock times, rounded once to single precision.
float seconds_between(double from_ms, double to_ms) { return static_cast<float>((to_ms - from_ms) / 1000.0); }

}  // namespace

Pacer Pacer::create(float line_height, float position, float reading_speed) {
  Pacer pacer;
  pacer.line_px = max_num(line_height, 1.0f);
  pacer.scroll_y = position;
  pacer.speed = max_num(reading_speed, 0.0f);
  return pacer;
}

void Pacer::reset(float position) {
  reader_ms.reset();
  tick_ms.reset();
  scroll_y = position;
  velocity = 0.0f;
  ahead = false;
}

void Pacer::relayout(float line_height, float position, float reader, float scale) {
  line_px = max_num(line_height, 1.0f);
  scroll_y = position;
  if (reader_ms) reader_y = reader;
  speed = max_num(speed * scale, 0.0f);
  velocity = velocity * scale;
}

void Pacer::reader_at(float at, double now_ms) {
  if (!reader_ms) {
    // The first sample only starts the timing; the speed stays.
    reader_ms = now_ms;
    reader_y = at;
    return;
  }
  if (at > reader_y) {
    const float dt = seconds_between(*reader_ms, now_ms);
    if (dt >= kShortestGap && dt <= kLongestGap) {
      const float inst = (at - reader_y) / dt;
      speed = speed == 0.0f ? inst : (inst - speed) * kSpeedWeight + speed;
    }
    // A sample that comes too soon moves the position but keeps the older time, so the next one
    // is measured over a long enough gap.
    if (!(dt < kShortestGap)) reader_ms = now_ms;
    reader_y = at;
    return;
  }
  if (at == reader_y) return;
  // Backwards, or not a number: restart the timing from here.
  reader_ms = now_ms;
  reader_y = at;
}

float Pacer::tick(double now_ms) {
  const float dt = tick_ms ? static_cast<float>(clamp((now_ms - *tick_ms) / 1000.0, 0.0, kLongestTick)) : 0.0f;
  tick_ms = now_ms;
  if (!reader_ms) return scroll_y;

  const float since = seconds_between(*reader_ms, now_ms);
  const float fade = 1.0f - clamp((since - kFadeStart) * kFadeRate, 0.0f, 1.0f);
  const float lead = (clamp(since, 0.0f, kLookCap) + kLookAhead) * speed * fade;
  const float target = min_num(lead, kLeadCapLines * line_px) + reader_y;
  const float limit = kLimitLines * line_px + target;
  const float diff = target - scroll_y;
  ahead = ahead ? diff < 0.0f : diff < -kAheadLines * line_px;

  float v = speed * fade + diff * kPull;
  if (!ahead) {
    const float hi = max_num(max_num(kSpeedCap * speed, kLinesPerSecond * line_px), kPull * diff);
    v = min_num(clamp(v, 0.0f, hi), max_num(limit - scroll_y, 0.0f) / kTimeConstant);
  }
  const float alpha = dt > 0.0f ? 1.0f - std::exp(dt / -kTimeConstant) : 0.0f;
  velocity = (v - velocity) * alpha + velocity;
  float y = dt * velocity + scroll_y;
  if (velocity > 0.0f && y > limit) {
    // Moving forward the text stops at the limit; it never moves back to reach it.
    velocity = 0.0f;
    y = max_num(scroll_y, limit);
  }
  scroll_y = y;
  return y;
}

}  // namespace lumen::desktop
