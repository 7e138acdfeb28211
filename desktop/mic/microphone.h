// The open microphone of one listening run: a started PulseAudio record stream on the default source in
// the source's own format, the buffer its capture thread fills with mono samples at the device rate, and
// the conversion of those samples to 16 kHz. Owned by the listening worker alone.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/mic/capture.h"
#include "desktop/mic/resampler.h"

namespace lumen::mic {

// The record stream with its own main-loop thread (the capture thread). Releasing it disconnects the
// stream and joins that thread, so no callback runs afterwards.
class CaptureStream;
struct CaptureStreamRelease {
  void operator()(CaptureStream* stream) const;
};

struct Microphone {
  std::unique_ptr<CaptureStream, CaptureStreamRelease> stream;
  std::shared_ptr<CaptureBuffer> capture_buffer;
  std::optional<Resampler> resampler;  // none when the device runs at exactly 16 kHz
  std::vector<float> pending;          // device-rate samples waiting for a whole chunk
  std::vector<std::vector<float>> resampled;  // one channel: soxr's output buffer, allocated once
  std::size_t chunk_frames = 0;        // device rate / 50, at least 64

  Microphone() = default;
  Microphone(Microphone&&) noexcept = default;
  Microphone& operator=(Microphone&&) noexcept = default;
  // Stream first (joins the capture thread), then the buffer share, resampler, pending, resampled.
  ~Microphone();
};

// The user texts of a microphone that cannot be opened.
inline constexpr const char* kNoMicrophone = "No microphone found.";
inline constexpr const char* kCannotOpen = "Couldn't open the microphone.";
inline constexpr const char* kFormatUnsupported = "The microphone's format isn't supported.";
inline constexpr const char* kCannotStart = "Couldn't start the microphone.";
inline constexpr const char* kRateUnsupported = "The microphone's sample rate isn't supported.";

struct MicFailure {
  std::string text;
};

// Opens the default source of the PulseAudio server the environment names (never starting one) and
// starts capturing. Logs "microphone {name}: {rate} Hz, {channels} channels" on success, nothing on
// failure.
std::variant<Microphone, MicFailure> open_microphone();

// The user text of a capture whose running stream failed, as for a microphone that cannot be opened:
// the device or the sound server gone is "No microphone found.", any other failure "Couldn't open the
// microphone.". nullopt while the stream runs. The failure is seen on the capture thread; the listening
// worker asks here at each pass.
std::optional<MicFailure> capture_failure(const Microphone& mic);
const char* lost_microphone_text(int pa_error);

// max(rate / 50, 64): 20 ms of input per resampler call.
std::size_t chunk_frames_for(std::uint32_t rate);

// Converts the samples of one take to 16 kHz: unchanged without a resampler; otherwise appended to
// `pending` and resampled a whole chunk at a time, the incomplete rest kept for the next take.
std::vector<float> convert_to_16k(Microphone& mic, std::vector<float> taken);

}  // namespace lumen::mic
