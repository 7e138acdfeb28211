// One window's pacing state: turns the reader positions that voice tracking reports a few times a
// second into a scroll position that moves smoothly on every display frame. A plain value with no
// lock of its own; AppState's `pacers` map holds one per window label, each under its own mutex
// (see pacer_commands.h).
//
// Units: positions in px of the prompter's scroll coordinate, clock times in ms of the page's
// monotonic clock, durations in s, speeds in px/s.
//
// Every result is reproducible bit for bit: elapsed times are taken in double and rounded once to
// float, everything after that is float arithmetic evaluated left to right as written, min/max
// ignore a NaN operand and clamp lets a NaN through. This file's target is built without FP
// contraction so the compiler cannot fuse a multiply and an add.
#pragma once

#include <optional>

namespace lumen::desktop {

struct Pacer {
  // Clock time (ms) and reader position (px) of the last reader sample; both present or both absent
  // (reader_y means nothing while reader_ms is absent).
  std::optional<double> reader_ms;
  float reader_y = 0.0f;
  std::optional<double> tick_ms;  // clock time (ms) of the last tick
  float line_px = 1.0f;           // height of one text line (px); never below 1
  float scroll_y = 0.0f;          // the scroll position the pacer last produced
  float velocity = 0.0f;          // px/s; negative while the text moves back
  float speed = 0.0f;             // estimated reading speed (px/s); never negative
  bool ahead = false;             // ahead of the reader and being brought back

  // Stands still at `position` until its first reader sample. A line height under 1 (or NaN) counts
  // as 1; a negative (or NaN) speed as 0.
  static Pacer create(float line_height, float position, float reading_speed);

  // Puts the pacer at `position` and forgets the reader sample and the tick time; keeps line height
  // and speed. Used after a scroll by hand.
  void reset(float position);

  // Carries the pacer over to a new layout of the text (another text size or window width): the
  // text stands at `position` and the reader's last position is `reader`, both in the new layout's
  // pixels, and one pixel of the old layout's scroll coordinate is `scale` pixels of the new one on
  // average, so the speed and the velocity keep their meaning. Without a reader sample `reader` is
  // not taken. The clock times and the hysteresis flag stay, so the text goes on gliding at the
  // reader's pace instead of standing still until the next sample.
  void relayout(float line_height, float position, float reader, float scale);

  // The reader is at scroll position `at` at clock time `now_ms`.
  void reader_at(float at, double now_ms);

  // Advances to clock time `now_ms`; the new scroll position, which may be non-finite when the
  // inputs were.
  float tick(double now_ms);
};

}  // namespace lumen::desktop
