#include "desktop/mic/resampler.h"

#include <algorithm>
#include <cmath>

namespace lumen::mic {

std::optional<Resampler> Resampler::create(double input_rate, std::size_t chunk_frames) {
  if (!(input_rate > 0.0)) return std::nullopt;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: soxr's OpenMP workers would only add wake-ups for 20 ms chunks of one channel.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  SoxrHandle handle(soxr_create(input_rate, kTargetRate, 1, &error, &io, &quality, &runtime));
  if (error || !handle) return std::nullopt;
  const auto per_chunk = static_cast<std::size_t>(std::ceil(static_cast<double>(chunk_frames) * kTargetRate / input_rate));
  return Resampler(std::move(handle), std::max<std::size_t>(2048, 4 * per_chunk));
}

bool Resampler::process(std::span<const float> input, std::span<float> scratch, std::vector<float>& out) {
  if (scratch.empty()) return false;
  std::size_t taken = 0;
  std::size_t out_done = 0;
  // Offer the rest of the input until soxr has taken all of it, and keep draining while it fills the
  // buffer: a full buffer means soxr may hold more output, which would otherwise lag behind the input.
  do {
    std::size_t in_done = 0;
    out_done = 0;
    if (soxr_process(handle_.get(), input.data() + taken, input.size() - taken, &in_done, scratch.data(),
                     scratch.size(), &out_done) != nullptr) {
      return false;
    }
    out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(out_done));
    taken += in_done;
    // A call that neither took nor gave anything would repeat forever; soxr does not do this with
    // input left and room in the buffer, but a loop on the listening thread must not trust that blindly.
    if (in_done == 0 && out_done == 0) return taken == input.size();
  } while (taken < input.size() || out_done == scratch.size());
  return true;
}

}  // namespace lumen::mic
