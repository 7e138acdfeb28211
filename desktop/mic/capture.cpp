#include "desktop/mic/capture.h"

#include <algorithm>

#include <pulse/def.h>
#include <pulse/error.h>

#include "common/log.h"

namespace lumen::mic {
namespace {

// Powers of two, so the scaling itself is exact and the integer's rounding to float is the only one.
constexpr float kI16Scale = 1.0f / 32768.0f;
constexpr float kI32Scale = 1.0f / 2147483648.0f;

inline float to_float(std::int16_t s) { return static_cast<float>(s) * kI16Scale; }
inline float to_float(std::int32_t s) { return static_cast<float>(s) * kI32Scale; }
inline float to_float(float s) { return s; }

template <typename T>
void mix_into(const CallbackState& state, std::span<const T> samples) {
  const std::size_t width = std::max<std::size_t>(state.frame_width, 1);
  std::lock_guard lock(state.buffer->mutex);
  std::vector<float>& out = state.buffer->samples;
  const std::size_t frames = (samples.size() + width - 1) / width;
  // Grow once per packet at most: room for the whole packet, twice the old capacity, at least 4.
  if (out.capacity() - out.size() < frames) {
    out.reserve(std::max({out.size() + frames, 2 * out.capacity(), std::size_t{4}}));
  }
  for (std::size_t begin = 0; begin < samples.size(); begin += width) {
    const std::size_t end = std::min(begin + width, samples.size());
    // Negative zero is the neutral start: a frame of negative zeros stays negative zero.
    float sum = -0.0f;
    for (std::size_t i = begin; i < end; ++i) sum += to_float(samples[i]);
    out.push_back(sum / static_cast<float>(end - begin));
  }
}

}  // namespace

std::vector<float> take_captured(CaptureBuffer& buffer) {
  std::vector<float> taken;
  std::lock_guard lock(buffer.mutex);
  taken.swap(buffer.samples);
  return taken;
}

void on_samples_i16(const CallbackState& state, std::span<const std::int16_t> samples) { mix_into(state, samples); }
void on_samples_i32(const CallbackState& state, std::span<const std::int32_t> samples) { mix_into(state, samples); }
void on_samples_f32(const CallbackState& state, std::span<const float> samples) { mix_into(state, samples); }

void on_stream_error(std::string_view text) { log::error(log::kMic, "microphone: {}", text); }

std::string stream_error_text(int pa_error) {
  switch (pa_error) {
    case PA_ERR_KILLED:               // the source was removed (unplugged, module unloaded)
    case PA_ERR_CONNECTIONTERMINATED:  // the sound server went away
    case PA_ERR_NOENTITY:
      return "The requested device is no longer available. For example, it has been unplugged.";
    default:
      return std::string("A backend-specific error has occurred: ") + pa_strerror(pa_error);
  }
}

}  // namespace lumen::mic
