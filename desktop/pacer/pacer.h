// One window's pacing state, as AppState's `pacers` map holds it (one entry per window label, each
// under a mutex of its own). Only the record lives here; its operations come with the pacer commands.
#pragma once

#include <optional>

namespace lumen::desktop {

struct Pacer {
  // Clock time (ms) and reader position (px) of the last reader sample; both present or both absent.
  std::optional<double> reader_ms;
  float reader_y = 0.0f;
  std::optional<double> tick_ms;  // clock time (ms) of the last tick
  float line_px = 1.0f;           // height of one text line (px); never below 1
  float scroll_y = 0.0f;          // the scroll position the pacer last produced
  float velocity = 0.0f;          // px/s; negative while the text moves back
  float speed = 0.0f;             // estimated reading speed (px/s); never negative
  bool ahead = false;             // ahead of the reader and being brought back
};

}  // namespace lumen::desktop
