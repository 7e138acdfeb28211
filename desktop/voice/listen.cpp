#include "desktop/voice/listen.h"

#include <chrono>
#include <thread>
#include <variant>

#include "common/log.h"
#include "core/recogniser.h"
#include "desktop/mic/microphone.h"
#include "desktop/state/app_state.h"
#include "desktop/voice/voice.h"

namespace lumen::desktop {
namespace {

using namespace std::chrono_literals;

// One pass: the span of one resampler chunk, so the buffer is emptied about as fast as chunks fill.
constexpr auto kPass = 20ms;

// Ends the worker on a microphone that cannot be used: the status becomes `mic_failed` once
// voice_listen has set `listening`, so the failure is never covered. Only the voice lock is taken,
// inside the setter; whoever stops this worker joins it without that lock, so neither waits for the other.
void end_on_failed_microphone(ListenJob& job, std::string text) {
  if (job.started) job.started->wait();
  auto state = job.app->state<AppState>();
  set_voice_status(state->voice, *job.app, VoiceStatus::mic_failed(std::move(text)));
}

}  // namespace

ListenJob::~ListenJob() {
  // Members would otherwise be destroyed in reverse order of declaration; clearing them here fixes
  // the order. A moved-from job holds empty pointers, so resetting them does nothing.
  app = nullptr;
  script_id = {};
  engine.reset();
  stop.reset();
  started.reset();
}

shell::Json position_event(const std::string& script_id, const core::ReadingPosition& position,
                           std::uint32_t generation) {
  shell::Json event;
  event["script_id"] = script_id;
  event["word"] = position.word;
  event["offset"] = position.offset;
  event["generation"] = generation;
  return event;
}

void listen_loop(ListenJob job) {
  auto opened = mic::open_microphone();
  if (auto* failure = std::get_if<mic::MicFailure>(&opened)) {
    end_on_failed_microphone(job, std::move(failure->text));
    return;
  }
  auto mic = std::make_unique<mic::Microphone>(std::move(std::get<mic::Microphone>(opened)));
  opened = mic::MicFailure{};
  auto state = job.app->state<AppState>();
  std::string last_heard;

  for (;;) {
    if (job.stop->load()) {
      last_heard = {};
      mic.reset();  // stops the stream and joins the capture thread
      return;       // the job goes last
    }
    // A microphone that went away (or whose stream failed) ends listening as one that never opened:
    // nothing more can come from it, and the next start opens the default source anew.
    if (auto lost = mic::capture_failure(*mic)) {
      last_heard = {};
      mic.reset();
      end_on_failed_microphone(job, std::move(lost->text));
      return;
    }
    std::this_thread::sleep_for(kPass);
    auto samples = mic::convert_to_16k(*mic, mic::take_captured(*mic->capture_buffer));
    if (samples.empty()) continue;

    const std::uint32_t generation = state->generation.load();
    const auto started = std::chrono::steady_clock::now();
    const auto moved = job.engine->feed(samples);
    samples = {};
    std::string heard = job.engine->heard();
    if (heard != last_heard) {
      const std::uint32_t word = job.engine->position().word;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      log::info(log::kVoice, "heard ({} ms) at word {}{}: {}", elapsed.count(), word, moved ? ", moved" : "", heard);
      last_heard = std::move(heard);
    }
    if (moved) (void)job.app->emit("position", position_event(job.script_id, *moved, generation));
  }
}

}  // namespace lumen::desktop
