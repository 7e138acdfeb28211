// The feature front end: pre-emphasis, zero-padded framing, a double-precision real FFT, the power
// spectrum, the filterbank, the natural logarithm and per-row normalisation. Built once per model load
// from features.json and read-only afterwards, so calls need no lock of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "common/app_error.h"

namespace lumen::core {

struct MelConfig {
  std::uint64_t n_fft = 0;
  std::uint64_t win_length = 0;
  std::uint64_t hop_length = 0;
  double preemph = 0.0;
  double log_guard = 0.0;
  double std_eps = 0.0;
  std::uint64_t n_mels = 0;
  std::vector<double> window;
  std::vector<std::vector<double>> fb;

  bool operator==(const MelConfig&) const = default;
};

// A forward real-to-complex FFT plan of one length, in double precision. Shared, so a later cache of
// plans across loads would need no change here.
class FftPlan;

// `n_mels` rows of `frames` + 1 values, row after row; the last column is 0.
struct MelFeatures {
  std::vector<float> matrix;
  std::size_t frames = 0;
};

class MelFrontEnd {
 public:
  // Refuses a window longer than n_fft, a window whose length is not win_length, n_fft 0 (nothing to
  // transform) and hop_length 0 (no frame step), with an Invalid error.
  static std::variant<MelFrontEnd, AppError> create(MelConfig config);

  const MelConfig& mel_config() const { return config_; }
  const std::vector<double>& centred_window() const { return centred_window_; }

 private:
  friend MelFeatures mel_features(const MelFrontEnd& front_end, std::span<const float> samples);
  MelFrontEnd() = default;

  MelConfig config_;
  std::vector<double> centred_window_;
  std::shared_ptr<const FftPlan> fft_plan_;
  // For each filterbank row (at most n_mels of them), the first and one past the last bin with a
  // non-zero weight among the bins used: outside it every product is +0, so the sum skips it.
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  std::vector<Span> fb_spans_;
};

// The normalised log-mel matrix of `samples` (16 kHz mono). T = samples / hop_length frames.
MelFeatures mel_features(const MelFrontEnd& front_end, std::span<const float> samples);

}  // namespace lumen::core
