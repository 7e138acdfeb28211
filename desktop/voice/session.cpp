// Preparation, listening control and stopping the worker.
#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "common/log.h"
#include "core/recogniser.h"
#include "desktop/runtime/runtime.h"
#include "desktop/state/app_state.h"
#include "desktop/state/error_message.h"
#include "desktop/store/scripts.h"
#include "desktop/voice/listen.h"
#include "desktop/voice/voice.h"

namespace lumen::desktop {

void stop_listening(VoiceLock& voice) {
  auto worker = with_voice(voice, [](VoiceState& s) { return std::exchange(s.worker, std::nullopt); });
  if (!worker) return;
  worker->stop->store(true);
  // The thread looks at the flag at the start of each pass, so this waits for at most one pass.
  if (worker->thread.joinable()) worker->thread.join();
}

// ---- preparation ----

namespace {

using Answer = std::function<void(std::optional<std::string>)>;
using PrepareRequest = PrepareQueue::Request;

void run_preparation(shell::AppHandle& app, std::shared_ptr<AppState> state, PrepareRequest request,
                     runtime::Runtime& runtime);

// Ends the running preparation: starts the request that waited, if any, else marks the queue idle.
void finish_preparation(shell::AppHandle& app, std::shared_ptr<AppState> state, runtime::Runtime& runtime) {
  auto next = with_voice(state->voice, [](VoiceState& s) {
    auto waiting = std::exchange(s.prepare.waiting, std::nullopt);
    if (!waiting) s.prepare.running = false;
    return waiting;
  });
  if (!next) return;
  auto shared_next = std::make_shared<PrepareRequest>(std::move(*next));
  auto* app_ptr = &app;
  if (!runtime.spawn([app_ptr, state, shared_next, &runtime] {
        run_preparation(*app_ptr, state, std::move(*shared_next), runtime);
      })) {
    // The runtime is shutting down: nothing more is prepared.
    with_voice(state->voice, [](VoiceState& s) { s.prepare.running = false; });
  }
}

void answer_and_finish(shell::AppHandle& app, const std::shared_ptr<AppState>& state, runtime::Runtime& runtime,
                       const Answer& answer, std::optional<std::string> message) {
  answer(std::move(message));
  finish_preparation(app, state, runtime);
}

void run_preparation(shell::AppHandle& app, std::shared_ptr<AppState> state, PrepareRequest request,
                     runtime::Runtime& runtime) {
  auto script = read_script(*state->store, request.script_id);
  if (!script.ok()) return answer_and_finish(app, state, runtime, request.answer, error_message(script.error()));
  std::string body = std::move(script.value().body);

  VoiceLock& voice = state->voice;
  const bool current = with_voice(voice, [&](VoiceState& s) {
    return s.session && s.session->script_id == request.script_id && s.session->body == body;
  });
  if (current) return answer_and_finish(app, state, runtime, request.answer, std::nullopt);

  stop_listening(voice);
  set_voice_status(voice, app, VoiceStatus::loading());
  const auto began = std::chrono::steady_clock::now();
  using Loaded = std::variant<std::shared_ptr<core::Recogniser>, AppError>;
  auto* app_ptr = &app;
  auto shared_request = std::make_shared<PrepareRequest>(std::move(request));
  auto shared_body = std::make_shared<std::string>(body);
  const bool queued = runtime.spawn_blocking_then(
      [model_dir = state->model_dir, text = std::move(body)]() mutable -> Loaded {
        return core::Recogniser::create(model_dir, std::move(text));
      },
      [app_ptr, state, shared_request, shared_body, began, &runtime](std::optional<Loaded> loaded) {
        VoiceLock& voice = state->voice;
        std::optional<std::string> message;
        if (!loaded) {
          // The load ended without a result (it threw): the old session stays.
          message = kVoiceUnavailable;
        } else if (auto* error = std::get_if<AppError>(&*loaded)) {
          message = error_message(*error);
        } else {
          auto engine = std::get<std::shared_ptr<core::Recogniser>>(std::move(*loaded));
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
          log::info(log::kVoice, "recogniser loaded for script {} in {} ms", shared_request->script_id, ms.count());
          // The replaced session's engine goes here, under the lock, when no worker still holds it.
          with_voice(voice, [&](VoiceState& s) {
            s.session = VoiceSession{shared_request->script_id, std::move(*shared_body), std::move(engine)};
          });
          set_voice_status(voice, *app_ptr, VoiceStatus::ready());
        }
        if (message) set_voice_status(voice, *app_ptr, VoiceStatus::failed(*message));
        answer_and_finish(*app_ptr, state, runtime, shared_request->answer, std::move(message));
      });
  if (!queued) {
    // No thread can load any more (the runtime is shutting down): say so rather than stay `loading`.
    set_voice_status(voice, app, VoiceStatus::failed(kVoiceUnavailable));
    answer_and_finish(app, state, runtime, shared_request->answer, std::string(kVoiceUnavailable));
  }
}

}  // namespace

std::uint64_t take_prepare_ticket(VoiceLock& voice) {
  return with_voice(voice, [](VoiceState& s) { return ++s.prepare.tickets_issued; });
}

void prepare_voice(shell::AppHandle& app, std::shared_ptr<AppState> state, std::string script_id, std::uint64_t ticket,
                   Answer answer, runtime::Runtime& runtime) {
  PrepareRequest request{std::move(script_id), ticket, std::move(answer)};
  std::optional<PrepareRequest> superseded;
  const bool start = with_voice(state->voice, [&](VoiceState& s) {
    if (ticket < s.prepare.newest_seen) {
      // A newer request got here first: this one is already out of date.
      superseded = std::move(request);
      return false;
    }
    s.prepare.newest_seen = ticket;
    if (s.prepare.running) {
      superseded = std::exchange(s.prepare.waiting, std::move(request));
      return false;
    }
    s.prepare.running = true;
    return true;
  });
  // An older request would only have been replaced by a newer one: it ends without doing anything.
  if (superseded) superseded->answer(std::nullopt);
  if (start) run_preparation(app, std::move(state), std::move(request), runtime);
}

// ---- listening control ----

std::uint32_t seek_voice(AppState& state, core::Recogniser& engine, std::uint32_t offset) {
  // Before the engine moves, so positions from a step that began before this seek carry an older value.
  const std::uint32_t generation = state.generation.fetch_add(1) + 1;
  const auto position = engine.seek(offset);
  log::info(log::kVoice, "seek to offset {}: word {} (generation {})", offset, position.word, generation);
  return generation;
}

std::variant<ListenStarted, std::string> start_listening(shell::AppHandle& app, AppState& state, std::uint32_t offset) {
  VoiceLock& voice = state.voice;
  stop_listening(voice);
  auto session = with_voice(voice, [](VoiceState& s) -> std::optional<std::pair<std::string, std::shared_ptr<core::Recogniser>>> {
    if (!s.session) return std::nullopt;
    return std::make_pair(s.session->script_id, s.session->recogniser);
  });
  if (!session) return std::string(kVoiceUnavailable);

  log::info(log::kVoice, "listening");
  const std::uint32_t generation = seek_voice(state, *session->second, offset);

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto gate = std::make_shared<StartGate>();
  ListenJob job;
  job.app = &app;
  job.script_id = std::move(session->first);
  job.engine = std::move(session->second);
  job.stop = stop;
  job.started = gate;
  ListenWorker worker;
  worker.stop = stop;
  try {
    // std::thread has no name of its own; the worker names itself `listen` for debuggers and tools.
    worker.thread = std::thread([job = std::move(job)]() mutable {
      pthread_setname_np(pthread_self(), "listen");
      listen_loop(std::move(job));
    });
  } catch (const std::system_error&) {
    return std::string(kCannotStartListening);
  }
  with_voice(voice, [&](VoiceState& s) { s.worker = std::move(worker); });
  set_voice_status(voice, app, VoiceStatus::listening());
  gate->open();
  return ListenStarted{generation};
}

std::uint32_t seek_listening(AppState& state, std::uint32_t offset) {
  auto engine = with_voice(state.voice, [](VoiceState& s) {
    return s.session ? s.session->recogniser : std::shared_ptr<core::Recogniser>();
  });
  if (!engine) return state.generation.load();
  return seek_voice(state, *engine, offset);
}

void pause_voice(shell::AppHandle& app) {
  auto state = app.state<AppState>();
  if (!state) return;
  VoiceLock& voice = state->voice;
  stop_listening(voice);
  log::info(log::kVoice, "paused");
  const bool was_listening = with_voice(voice, [](VoiceState& s) {
    if (s.status.state() != VoiceStatus::State::Listening) return false;
    s.status = VoiceStatus::ready();
    return true;
  });
  if (was_listening) (void)app.emit("voice", VoiceStatus::ready().to_json());
}

}  // namespace lumen::desktop
