/*
 * Feeds hand-made packets straight to the sample callbacks, with no sound server, and compares the
 * mono floats they leave in a CaptureBuffer. The helpers run one packet through a fresh buffer and
 * take the result; the accumulation test keeps one buffer across packets to check order and memory
 * use. The last test covers the error path, from a PulseAudio error code to its text and the line
 * that is logged.
 */
#include "desktop/mic/capture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <pulse/def.h>

#include "common/log.h"

namespace lumen::mic {
namespace {

// The callback's parameter type is taken from `samples`, so a callback for another sample format
// doesn't compile. Width is the number of channels in a frame.
std::vector<float> mixed(std::size_t width, auto samples, void (*callback)(const CallbackState&, decltype(samples))) {
  CallbackState state{std::make_shared<CaptureBuffer>(), width};
  callback(state, samples);
  return take_captured(*state.buffer);
}

// Taking the vector by value keeps the samples alive while the callback reads them through the
// span.
std::vector<float> i16(std::size_t width, std::vector<std::int16_t> s) {
  return mixed(width, std::span<const std::int16_t>(s), &on_samples_i16);
}
std::vector<float> i32(std::size_t width, std::vector<std::int32_t> s) {
  return mixed(width, std::span<const std::int32_t>(s), &on_samples_i32);
}
std::vector<float> f32(std::size_t width, std::vector<float> s) {
  return mixed(width, std::span<const float>(s), &on_samples_f32);
}

// Compares the stored bits, so a rounding difference or a zero of the wrong sign counts as a
// mismatch, which == would miss for zeros.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Integers are divided by their type's magnitude and a frame is averaged over the samples it has.
// 32767 / 32768 is 0.999969482421875, while 2147483647 has no exact float and rounds up to 1. In
// the odd-count case the last frame holds just -8192, so it is divided by one sample, not two, and
// gives -0.25.
TEST(CaptureCallbacks, MixingTable) {
  struct Case {
    const char* name;
    std::vector<float> got;
    std::vector<float> want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"i16 stereo opposite halves", i16(2, {16384, -16384}), {0.0f}},
      {"i16 stereo minimum", i16(2, {-32768, -32768}), {-1.0f}},
      {"i16 stereo maximum", i16(2, {32767, 32767}), {0.999969482421875f}},
      {"i16 mono passes through", i16(1, {-32768, 0, 16384}), {-1.0f, 0.0f, 0.5f}},
      {"i32 mono maximum rounds to one", i32(1, {2147483647}), {1.0f}},
      {"i32 stereo", i32(2, {-2147483647 - 1, -2147483647 - 1, 1073741824, 0}), {-1.0f, 0.25f}},
      {"f32 stereo", f32(2, {1.5f, -3.0f}), {-0.75f}},
      {"f32 unchecked magnitude", f32(1, {7.0f, -1e30f}), {7.0f, -1e30f}},
      {"odd count: last frame is the fifth sample alone", i16(2, {0, 32767, 16384, 16384, -8192}),
       {0.4999847412109375f, 0.5f, -0.25f}},
      {"three channels", f32(3, {0.5f, 0.25f, 0.75f}), {0.5f}},
      {"empty packet", i16(2, {}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.got.size(), c.want.size());
    for (std::size_t i = 0; i < c.got.size(); ++i) EXPECT_TRUE(same_bits(c.got[i], c.want[i])) << i << ": " << c.got[i];
  }

  // A NaN spoils its own frame and must not leak into the next one. It is checked with isnan
  // because its bit pattern isn't fixed.
  auto with_nan = f32(2, {nan, 1.0f, 0.5f, 0.5f});
  ASSERT_EQ(with_nan.size(), 2u);
  EXPECT_TRUE(std::isnan(with_nan[0]));
  EXPECT_EQ(with_nan[1], 0.5f);

  auto negative_zero = f32(2, {-0.0f, -0.0f});
  ASSERT_EQ(negative_zero.size(), 1u);
  EXPECT_TRUE(std::signbit(negative_zero[0]));
  // -0.0f equals 0.0f, so this line checks the value and signbit above checks the sign.
  EXPECT_EQ(negative_zero[0], 0.0f);
  // A sum that starts at +0 would turn a frame of negative zeros positive.
  EXPECT_TRUE(std::signbit(f32(1, {-0.0f})[0]));
}

// Taking hands over the samples together with their memory, so the next packet starts from an
// empty array with no capacity.
TEST(CaptureCallbacks, PacketsAccumulateInOrderAndTakeLeavesNoCapacity) {
  CallbackState state{std::make_shared<CaptureBuffer>(), 2};
  std::vector<std::int16_t> first = {32767, 32767, 0, 0};
  std::vector<std::int16_t> second = {-32768, -32768};
  on_samples_i16(state, first);
  // One packet grows the array once: room for its frames and at least 4 samples.
  EXPECT_EQ(state.buffer->samples.capacity(), 4u);
  on_samples_i16(state, second);
  auto taken = take_captured(*state.buffer);
  EXPECT_EQ(taken, (std::vector<float>{0.999969482421875f, 0.0f, -1.0f}));
  EXPECT_EQ(state.buffer->samples.size(), 0u);
  EXPECT_EQ(state.buffer->samples.capacity(), 0u);

  // 2000 samples in two channels make 1000 frames. That is above the minimum of 4, so the capacity
  // is exactly the frame count.
  std::vector<std::int16_t> big(2 * 1000, 0);
  on_samples_i16(state, big);
  EXPECT_EQ(state.buffer->samples.size(), 1000u);
  EXPECT_EQ(state.buffer->samples.capacity(), 1000u);
}

TEST(CaptureCallbacks, StreamErrorLogsOneLineAndErrorTextsAreOurs) {
  std::vector<std::string> lines;
  auto previous = log::set_sink([&](const log::Record& r) {
    lines.push_back(std::string(r.target) + "|" + std::string(log::level_name(r.level)) + "|" + std::string(r.message));
  });
  on_stream_error(stream_error_text(PA_ERR_KILLED));
  // The sink refers to the local `lines`, so the old one is put back before an ASSERT can leave
  // the test early.
  log::set_sink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "lumenscrivet_desktop::mic|ERROR|microphone: The requested device is no longer available. For example, it "
            "has been unplugged.");
  // A closed connection reads the same as a killed stream. Other codes, such as PA_ERR_IO, get a
  // general prefix followed by the text for that code.
  EXPECT_EQ(stream_error_text(PA_ERR_CONNECTIONTERMINATED), stream_error_text(PA_ERR_KILLED));
  EXPECT_EQ(stream_error_text(PA_ERR_IO), "A backend-specific error has occurred: Input/Output error");
}

}  // namespace
}  // namespace lumen::mic
