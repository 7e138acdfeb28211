#include "core/mel/mel.h"

#include <fftw3.h>
#include <fmt/format.h>

#include <cmath>
#include <mutex>

#include "common/unique_handle.h"

namespace lumen::core {

namespace {

// FFTW's planner and plan destruction are not thread-safe (only execution is): every model load and
// release in the process goes through this one mutex.
std::mutex& planner_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
using RealBuffer = UniqueHandle<double, FftwFree>;
using ComplexBuffer = UniqueHandle<fftw_complex, FftwFree>;

RealBuffer real_buffer(std::size_t n) {
  RealBuffer buffer(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
  if (!buffer) throw std::bad_alloc();
  std::fill_n(buffer.get(), n, 0.0);
  return buffer;
}

ComplexBuffer complex_buffer(std::size_t n) {
  ComplexBuffer buffer(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n)));
  if (!buffer) throw std::bad_alloc();
  for (std::size_t k = 0; k < n; ++k) buffer.get()[k][0] = buffer.get()[k][1] = 0.0;
  return buffer;
}

struct PlanRelease {
  void operator()(fftw_plan_s* plan) const {
    std::lock_guard lock(planner_mutex());
    fftw_destroy_plan(plan);
  }
};

}  // namespace

class FftPlan {
 public:
  explicit FftPlan(std::size_t n) : n_(n) {
    // Planned on buffers from fftw_malloc, so any other such buffers (same alignment) can be used with
    // the new-array execute below, which is safe to call from several threads at once.
    RealBuffer in = real_buffer(n);
    ComplexBuffer out = complex_buffer(bins());
    std::lock_guard lock(planner_mutex());
    plan_.reset(fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE));
  }

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }
  bool valid() const { return static_cast<bool>(plan_); }
  RealBuffer input() const { return real_buffer(n_); }
  ComplexBuffer output() const { return complex_buffer(bins()); }
  // X[k] = sum_j in[j] e^(-2 pi i jk/n) for k = 0 .. n/2, unnormalised. May overwrite `in`.
  void transform(double* in, fftw_complex* out) const { fftw_execute_dft_r2c(plan_.get(), in, out); }

 private:
  std::size_t n_;
  UniqueHandle<fftw_plan_s, PlanRelease> plan_;
};

std::variant<MelFrontEnd, AppError> MelFrontEnd::create(MelConfig config) {
  if (config.win_length > config.n_fft) {
    return AppError::invalid(
        fmt::format("win_length {} is longer than n_fft {}", config.win_length, config.n_fft));
  }
  if (config.window.size() != config.win_length) {
    return AppError::invalid(
        fmt::format("window has {} values, expected win_length {}", config.window.size(), config.win_length));
  }
  if (config.n_fft == 0) return AppError::invalid("n_fft must be at least 1");
  if (config.n_fft > static_cast<std::uint64_t>(INT32_MAX)) {
    return AppError::invalid(fmt::format("n_fft {} is too large", config.n_fft));
  }
  if (config.hop_length == 0) return AppError::invalid("hop_length must be at least 1");

  MelFrontEnd front_end;
  const std::size_t n_fft = config.n_fft;
  const std::size_t start = (n_fft - config.win_length) / 2;
  front_end.centred_window_.assign(n_fft, 0.0);
  std::copy(config.window.begin(), config.window.end(), front_end.centred_window_.begin() + start);

  auto plan = std::make_shared<const FftPlan>(n_fft);
  if (!plan->valid()) return AppError::invalid(fmt::format("no real FFT plan of length {}", n_fft));
  front_end.fft_plan_ = std::move(plan);

  const std::size_t bins = n_fft / 2 + 1;
  const std::size_t rows = std::min<std::size_t>(config.fb.size(), config.n_mels);
  front_end.fb_spans_.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const auto& weights = config.fb[r];
    const std::size_t used = std::min(weights.size(), bins);
    std::size_t begin = 0;
    while (begin < used && weights[begin] == 0.0) ++begin;
    std::size_t end = used;
    while (end > begin && weights[end - 1] == 0.0) --end;
    front_end.fb_spans_[r] = {begin, end};
  }
  front_end.config_ = std::move(config);
  return front_end;
}

MelFeatures mel_features(const MelFrontEnd& front_end, std::span<const float> samples) {
  const MelConfig& config = front_end.config_;
  const std::size_t n_fft = config.n_fft;
  const std::size_t hop = config.hop_length;
  const std::size_t n_mels = config.n_mels;
  const std::size_t length = samples.size();
  const std::size_t frames = length / hop;

  MelFeatures result;
  result.frames = frames;
  result.matrix.assign(n_mels * (frames + 1), 0.0f);
  if (frames == 0) return result;

  // Pre-emphasis into the zero-padded signal: n_fft / 2 zeros in front, the rest behind. The first
  // sample is never filtered: nothing is carried over from an earlier call.
  std::vector<double> y(length + n_fft, 0.0);
  const std::size_t pad = n_fft / 2;
  y[pad] = static_cast<double>(samples[0]);
  for (std::size_t i = 1; i < length; ++i) {
    y[pad + i] = static_cast<double>(samples[i]) - config.preemph * static_cast<double>(samples[i - 1]);
  }

  const FftPlan& plan = *front_end.fft_plan_;
  const std::size_t bins = plan.bins();
  RealBuffer input = plan.input();
  ComplexBuffer output = plan.output();
  std::vector<double> power(bins, 0.0);
  const std::vector<double>& window = front_end.centred_window_;
  const std::size_t rows = front_end.fb_spans_.size();

  std::vector<double> log_mel(n_mels * frames, 0.0);
  for (std::size_t i = 0; i < frames; ++i) {
    const double* frame = y.data() + i * hop;
    double* in = input.get();
    for (std::size_t k = 0; k < n_fft; ++k) in[k] = frame[k] * window[k];
    plan.transform(in, output.get());
    const fftw_complex* x = output.get();
    bool finite = true;
    for (std::size_t k = 0; k < bins; ++k) {
      power[k] = x[k][0] * x[k][0] + x[k][1] * x[k][1];
      finite = finite && std::isfinite(power[k]);
    }
    for (std::size_t r = 0; r < rows; ++r) {
      const std::vector<double>& weights = config.fb[r];
      std::size_t begin = 0;
      std::size_t end = std::min(weights.size(), bins);
      // A zero weight times a finite power adds +0, which leaves the sum as it is; with an infinite or
      // NaN power the full sum is needed to give the same result.
      if (finite) {
        begin = front_end.fb_spans_[r].begin;
        end = front_end.fb_spans_[r].end;
      }
      double s = 0.0;
      for (std::size_t k = begin; k < end; ++k) s += weights[k] * power[k];
      log_mel[r * frames + i] = std::log(s + config.log_guard);
    }
  }

  const double count = static_cast<double>(frames);
  for (std::size_t r = 0; r < n_mels; ++r) {
    const double* row = &log_mel[r * frames];
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) sum += row[i];
    const double mean = sum / count;
    double sd = 0.0;
    if (frames >= 2) {
      double squares = 0.0;
      for (std::size_t i = 0; i < frames; ++i) squares += (row[i] - mean) * (row[i] - mean);
      sd = std::sqrt(squares / static_cast<double>(frames - 1));
    }
    const double d = sd + config.std_eps;
    float* out = &result.matrix[r * (frames + 1)];
    for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>((row[i] - mean) / d);
  }
  return result;
}

}  // namespace lumen::core
