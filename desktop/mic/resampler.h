// Conversion of the microphone's mono stream to 16 kHz with libsoxr (HQ, one channel, float in and out).
//
// soxr's output per call is bursty (nothing at first, then more than one chunk's worth), and when the
// output buffer is too short it silently takes less input than offered. So `process` offers the rest of
// the chunk again until soxr has taken all of it, and calls again while a call filled the whole buffer.
// soxr never writes more than the buffer's length, so the buffer cannot overflow, and with both loops no
// size of buffer can lose or delay audio: the size only decides how many calls a chunk takes, and a
// generous one (`output_frames`) makes one call per chunk the usual case.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <soxr.h>

#include "common/unique_handle.h"

namespace lumen::mic {

inline constexpr double kTargetRate = 16'000.0;

struct SoxrRelease {
  void operator()(soxr* handle) const { soxr_delete(handle); }
};
using SoxrHandle = UniqueHandle<soxr, SoxrRelease>;

class Resampler {
 public:
  // nullopt for an unusable input rate (0).
  static std::optional<Resampler> create(double input_rate, std::size_t chunk_frames);

  // Frames one `process` call should be given room for: four chunks' worth of output and at least 2,048
  // frames, which holds soxr's largest burst seen at any rate we meet (about 540 at 44.1 kHz).
  std::size_t output_frames() const { return output_frames_; }

  // Feeds all of `input` and appends every frame soxr produced to `out`, using `scratch` as soxr's
  // output buffer. False when soxr refused the buffers; what it took before the refusal is kept.
  bool process(std::span<const float> input, std::span<float> scratch, std::vector<float>& out);

 private:
  Resampler(SoxrHandle handle, std::size_t output_frames)
      : handle_(std::move(handle)), output_frames_(output_frames) {}
  SoxrHandle handle_;
  std::size_t output_frames_;
};

}  // namespace lumen::mic
