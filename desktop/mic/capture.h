// The capture callbacks: what the audio system's capture thread runs for each packet. A data callback
// mixes every frame down to one float sample and appends it to `capture_buffer`; `on_stream_error` logs
// the one failure of a stream. The capture thread is time-critical: the data callbacks do no I/O, no
// logging, allocate at most once per packet and take no lock but the buffer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::mic {

// Mono samples at the device rate, in capture order. The data callback appends, the listening worker
// takes the whole array at once; each side holds the mutex for one packet or one swap.
struct CaptureBuffer {
  std::mutex mutex;
  std::vector<float> samples;
};

// Moves every gathered sample out and leaves an empty array without capacity behind.
std::vector<float> take_captured(CaptureBuffer& buffer);

// The state of a stream's data callback: its share of the buffer and the frame width (never 0).
struct CallbackState {
  std::shared_ptr<CaptureBuffer> buffer;
  std::size_t frame_width = 1;
};

// One routine over three sample types. A trailing short frame (a count that is not a multiple of the
// frame width) is mixed from the samples it has.
void on_samples_i16(const CallbackState& state, std::span<const std::int16_t> samples);
void on_samples_i32(const CallbackState& state, std::span<const std::int32_t> samples);
void on_samples_f32(const CallbackState& state, std::span<const float> samples);

// Logs "microphone: {text}" at error level under the mic target; touches nothing else.
void on_stream_error(std::string_view text);

// Our own text for a PulseAudio error code that failed a running stream.
std::string stream_error_text(int pa_error);

}  // namespace lumen::mic
