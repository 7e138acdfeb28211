// Capture against a real PulseAudio server of the test's own: known audio goes into a pipe source and
// must come out of the capture layer as the expected mono samples, then as 16 kHz samples that match a
// reference resampled offline by sox.
#include "desktop/mic/microphone.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/mic/log_capture.h"
#include "tests/mic/pulse_server.h"

namespace lumen::mic {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::PulseServer;
using test::run_command;

// One server for the whole process, started on first use and killed at exit. Starting it also
// points the environment at it, so a test calls this before it opens the microphone. A failed
// start is not tried again: the pointer stays null and every later call throws.
test::PulseServer& server() {
  static std::unique_ptr<PulseServer> instance = PulseServer::start();
  if (!instance) throw std::runtime_error("no test sound server");
  return *instance;
}

std::vector<char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// The sum of squares does not depend on where the samples lie, so two signals can be compared
// although one is delayed.
double energy(const std::vector<float>& s) {
  double e = 0;
  for (float v : s) e += double(v) * v;
  return e;
}

struct Spec {
  std::string format;
  unsigned rate;
  unsigned channels;
  friend void PrintTo(const Spec& s, std::ostream* os) { *os << s.format << " " << s.rate << " Hz " << s.channels << " ch"; }
};

// Names other than the two integer formats are taken as 32-bit float. -L is little-endian, as in
// the le of the format names.
std::string sox_encoding(const std::string& format) {
  if (format == "s16le") return "-e signed-integer -b 16 -L";
  if (format == "s32le") return "-e signed-integer -b 32 -L";
  return "-e floating-point -b 32 -L";
}

// About two seconds of speech in the sample format under test, channels made different so mixing shows, and a
// little silence behind it so the resampler's delay brings the whole speech out.
std::filesystem::path make_input(const std::filesystem::path& dir, const Spec& spec) {
  const auto speech = dir / "speech.wav";
  // The speech is spoken once and shared by the cases, which all use the server's folder.
  if (!std::filesystem::exists(speech)) {
    bool ok = false;
    run_command("espeak-ng -w " + speech.string() + " 'The quick brown fox reads the script aloud.' 2>&1", &ok);
    if (!ok) throw std::runtime_error("espeak-ng failed");
  }
  // The channel count is not in the name; the format and rate pairs of the suite differ without
  // it.
  const auto input = dir / ("input-" + spec.format + "-" + std::to_string(spec.rate) + ".raw");
  bool ok = false;
  // The right channel is the left times -0.3: 0.4 on the left gives -0.12 on the right, and their
  // average is 0.14. Taking one channel or adding without halving would give another level.
  run_command("sox -q " + speech.string() + " -t raw " + sox_encoding(spec.format) + " -r " + std::to_string(spec.rate) +
                  " -c " + std::to_string(spec.channels) + " " + input.string() + " vol 0.5" +
                  (spec.channels == 2 ? " remix 1 1v-0.3" : "") + " pad 0 0.3 2>&1",
              &ok);
  if (!ok) throw std::runtime_error("sox failed");
  return input;
}

// Runs the bytes through the capture callbacks themselves, in one call. The result is therefore
// what this code mixes, not an independent truth; the sox reference in the test checks the stereo
// mixing from outside.
std::vector<float> mono_of(const Spec& spec, const std::vector<char>& bytes) {
  CallbackState state{std::make_shared<CaptureBuffer>(), spec.channels};
  if (spec.format == "s16le") {
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    on_samples_i16(state, s);
  } else if (spec.format == "s32le") {
    std::vector<std::int32_t> s(bytes.size() / 4);
    std::memcpy(s.data(), bytes.data(), s.size() * 4);
    on_samples_i32(state, s);
  } else {
    std::vector<float> s(bytes.size() / 4);
    std::memcpy(s.data(), bytes.data(), s.size() * 4);
    on_samples_f32(state, s);
  }
  return take_captured(*state.buffer);
}

class MicrophoneFormats : public ::testing::TestWithParam<Spec> {};

TEST_P(MicrophoneFormats, ArriveAsTheExpectedSixteenKilohertzSamples) {
  const Spec spec = GetParam();
  auto& pulse = server();
  const auto input = make_input(pulse.dir(), spec);
  const auto bytes = read_bytes(input);
  const auto expected_mono = mono_of(spec, bytes);
  const int module = pulse.load_pipe_source(spec.format, spec.rate, spec.channels);
  ASSERT_GE(module, 0);

  // Declared before `opened`, so the microphone is released before the old sink comes back.
  LogCapture logs;
  auto opened = open_microphone();
  // The failure text is read only when the assertion fails; on a Microphone this std::get would
  // throw.
  ASSERT_TRUE(std::holds_alternative<Microphone>(opened)) << std::get<MicFailure>(opened).text;
  auto& mic = std::get<Microphone>(opened);
  EXPECT_EQ(mic.chunk_frames, chunk_frames_for(spec.rate));
  EXPECT_EQ(mic.resampler.has_value(), spec.rate != 16'000);
  const auto opened_lines = logs.starting_with("microphone ", std::string(log::kMic));
  ASSERT_EQ(opened_lines.size(), 1u);
  EXPECT_NE(opened_lines[0].find(": " + std::to_string(spec.rate) + " Hz, " + std::to_string(spec.channels) + " channels"),
            std::string::npos)
      << opened_lines[0];

  // Blocks while the FIFO is full, but capture runs on in the background, so the first take may
  // hold many chunks.
  ASSERT_TRUE(pulse.write_audio(bytes));
  // The listening worker's passes: take what gathered every 20 ms and convert it.
  std::vector<float> captured, converted;
  // The deadline turns lost frames into a failed size check instead of an endless loop.
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       captured.size() < expected_mono.size() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
    auto taken = take_captured(*mic.capture_buffer);
    captured.insert(captured.end(), taken.begin(), taken.end());
    auto piece = convert_to_16k(mic, std::move(taken));
    converted.insert(converted.end(), piece.begin(), piece.end());
  }
  // Every frame arrives once, in order, mixed exactly as the callbacks mix it.
  ASSERT_EQ(captured.size(), expected_mono.size());
  // Compares bits: == on floats would let -0.0 pass for 0.0.
  EXPECT_TRUE(std::memcmp(captured.data(), expected_mono.data(), captured.size() * sizeof(float)) == 0);

  if (spec.rate == 16'000) {
    EXPECT_EQ(converted, captured);
  } else {
    const auto reference_path = pulse.dir() / "reference.raw";
    bool ok = false;
    // Starts from the raw input, not from the captured samples, and averages the two channels
    // itself, so an error in the mixing shows in the energy.
    run_command("sox -q -t raw " + sox_encoding(spec.format) + " -r " + std::to_string(spec.rate) + " -c " +
                    std::to_string(spec.channels) + " " + input.string() +
                    " -t raw -e floating-point -b 32 -L -r 16000 -c 1 " + reference_path.string() +
                    (spec.channels == 2 ? " remix 1v0.5,2v0.5" : "") + " 2>&1",
                &ok);
    ASSERT_TRUE(ok);
    const auto reference = read_floats(reference_path);
    // What is not out yet is the last incomplete chunk and soxr's filter delay, both inside the silence.
    EXPECT_LE(converted.size(), reference.size());
    // 1600 samples are 0.1 s at 16 kHz, well inside the 0.3 s (4800 samples) of silence, so no
    // speech is missing from the energy below.
    EXPECT_GE(converted.size() + 1'600, reference.size());
    EXPECT_NEAR(energy(converted) / energy(reference), 1.0, 0.01);
  }
  // The next case loads a source of the same name, and a later test needs a server with none.
  EXPECT_TRUE(pulse.unload_module(module));
}

// Three sample formats at two rates that need resampling and at 16 kHz, which does not. The
// generator builds names such as s16le_48000Hz_2ch, as test names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pulse, MicrophoneFormats,
                         ::testing::Values(Spec{"s16le", 48'000, 2}, Spec{"s32le", 48'000, 2},
                                           Spec{"float32le", 48'000, 2}, Spec{"s16le", 44'100, 2},
                                           Spec{"s32le", 44'100, 2}, Spec{"float32le", 44'100, 2},
                                           Spec{"s16le", 16'000, 1}, Spec{"s32le", 16'000, 1},
                                           Spec{"float32le", 16'000, 1}),
                         [](const auto& info) {
                           return info.param.format + "_" + std::to_string(info.param.rate) + "Hz_" +
                                  std::to_string(info.param.channels) + "ch";
                         });

TEST(Microphone, OtherFormatsAreRefusedWithoutALogLine) {
  auto& pulse = server();
  for (const char* format : {"u8", "s24le"}) {
    SCOPED_TRACE(format);
    const int module = pulse.load_pipe_source(format, 48'000, 2);
    ASSERT_GE(module, 0);
    LogCapture logs;
    auto opened = open_microphone();
    ASSERT_TRUE(std::holds_alternative<MicFailure>(opened));
    EXPECT_EQ(std::get<MicFailure>(opened).text, "The microphone's format isn't supported.");
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_TRUE(pulse.unload_module(module));
  }
}

TEST(Microphone, ServerWithoutSourcesHasNoMicrophone) {
  // Called for its effect on the environment: run alone, this test would otherwise look for
  // whatever server the process was started with.
  server();
  LogCapture logs;
  auto opened = open_microphone();
  ASSERT_TRUE(std::holds_alternative<MicFailure>(opened));
  EXPECT_EQ(std::get<MicFailure>(opened).text, "No microphone found.");
  EXPECT_TRUE(logs.lines().empty());
}

TEST(Microphone, NoServerHasNoMicrophone) {
  test::MissingServer missing;
  auto opened = open_microphone();
  ASSERT_TRUE(std::holds_alternative<MicFailure>(opened));
  EXPECT_EQ(std::get<MicFailure>(opened).text, "No microphone found.");
}

// The two ways a microphone goes while it captures: its source removed (an unplugged headset) and the
// sound server gone. Each logs one line and leaves the failure for the listening worker to find.
TEST(Microphone, AMicrophoneLostWhileCapturingLogsOneLineAndIsReportedGone) {
  for (const bool server_gone : {false, true}) {
    SCOPED_TRACE(server_gone ? "server gone" : "source removed");
    PulseServer* pulse = &server();
    // A server of this case's own, the shared one being needed by the other tests.
    std::optional<test::SavedServerEnvironment> saved;
    std::unique_ptr<PulseServer> own;
    if (server_gone) {
      // Must come before start(), which overwrites the variables. As `saved` is declared before
      // `own`, the environment is restored after the server is gone.
      saved.emplace();
      own = PulseServer::start();
      ASSERT_TRUE(own);
      pulse = own.get();
    }
    const int module = pulse->load_pipe_source("s16le", 48'000, 2);
    ASSERT_GE(module, 0);
    LogCapture logs;
    auto opened = open_microphone();
    ASSERT_TRUE(std::holds_alternative<Microphone>(opened));
    auto& mic = std::get<Microphone>(opened);
    // 0.2 s of silence: 48000 frames of 4 bytes each, divided by 5, is 38400 bytes.
    ASSERT_TRUE(pulse->write_audio(std::vector<char>(48'000 * 4 / 5, 0)));
    for (int i = 0; i < 2000; ++i) {
      {
        // The lock sits in its own block so that it is free during the sleep and the capture
        // callback can add samples. If the wait runs out, the take at the end finds nothing and
        // fails.
        std::lock_guard lock(mic.capture_buffer->mutex);
        if (!mic.capture_buffer->samples.empty()) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(capture_failure(mic).has_value());

    if (server_gone) own.reset();  // killed
    else ASSERT_TRUE(pulse->unload_module(module));
    for (int i = 0; i < 2000 && !capture_failure(mic); ++i) std::this_thread::sleep_for(10ms);
    const auto failure = capture_failure(mic);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->text, "No microphone found.");
    // Leaves time for a second report, so that the count of one below means something.
    std::this_thread::sleep_for(300ms);
    const auto errors = logs.starting_with("microphone: ", std::string(log::kMic));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "microphone: The requested device is no longer available. For example, it has been unplugged.");
    EXPECT_EQ(logs.lines().back().level, log::Level::Error);
    // What was captured before the failure is still there; releasing joins cleanly.
    EXPECT_FALSE(take_captured(*mic.capture_buffer).empty());
    // Destroys the microphone inside the variant; `mic` dangles from here on.
    opened = MicFailure{};
  }
}

}  // namespace
}  // namespace lumen::mic
