// Voice tracking over AppState: the status setter, preparation of a script's Recogniser, the listening
// worker's start, seek and pause, and stopping the worker. The command wrappers are in voice_commands.h.
//
// Threads: commands other than voice_prepare run on the command thread; prepare_voice runs as a task of
// the runtime and loads on its blocking pool; listen_loop runs on the `listen` thread. Locks: the voice
// lock (AppState's `voice`) only to copy, compare or swap, never with the Recogniser's own lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "desktop/state/guarded.h"
#include "desktop/voice/voice_state.h"
#include "shell/app_handle.h"

namespace lumen::runtime {
class Runtime;
}

namespace lumen::desktop {

struct AppState;

// AppState's `voice` field: VoiceState under the voice lock. Hold the lock only to copy, compare or swap:
// never while a worker is joined, a model loads, a line is logged or an event is sent.
using VoiceLock = Guarded<VoiceState>;

// Runs `fn(VoiceState&)` with the voice lock held and hands back what it returns.
template <typename Fn>
decltype(auto) with_voice(VoiceLock& voice, Fn&& fn) {
  auto guard = voice.lock();
  return std::forward<Fn>(fn)(*guard);
}

// Stores `status` under the voice lock, then emits `voice` with it to every window (the emit's answer is
// ignored). Callers must not hold the voice lock.
void set_voice_status(VoiceLock& voice, shell::AppHandle& app, VoiceStatus status);

// A copy of the stored status.
VoiceStatus current_voice_status(VoiceLock& voice);

// Takes the worker out under the lock; then, with no lock held, sets its stop flag and joins its thread.
// Returns at once when there is none. Never changes the status.
void stop_listening(VoiceLock& voice);

// The next preparation ticket, taken on the command thread when voice_prepare is called: it fixes the
// order of overlapping requests before they reach the task pool, whose threads may run them in any order.
std::uint64_t take_prepare_ticket(VoiceLock& voice);

// Prepares the script's Recogniser (see PrepareQueue for the order of overlapping requests). `ticket`
// comes from take_prepare_ticket. `answer` is called exactly once, from whichever thread finishes:
// nullopt for success (or for a request overtaken by a newer one), else the message.
void prepare_voice(shell::AppHandle& app, std::shared_ptr<AppState> state, std::string script_id,
                   std::uint64_t ticket, std::function<void(std::optional<std::string>)> answer,
                   runtime::Runtime& runtime);

// Advances `generation`, moves the engine to `offset` and logs it; returns the new generation.
std::uint32_t seek_voice(AppState& state, core::Recogniser& engine, std::uint32_t offset);

// voice_listen's steps: the new generation, or the failure text.
struct ListenStarted {
  std::uint32_t generation;
};
std::variant<ListenStarted, std::string> start_listening(shell::AppHandle& app, AppState& state, std::uint32_t offset);

// voice_seek's steps: the new generation with a session, the current one without.
std::uint32_t seek_listening(AppState& state, std::uint32_t offset);

// Stops listening, logs "paused" and turns `listening` (only) into `ready`. The test and the change are
// one step under the voice lock, so a `loading` set in between by a preparation is never covered.
void pause_voice(shell::AppHandle& app);

// The user texts of these commands.
inline constexpr const char* kVoiceUnavailable = "Voice tracking isn't available.";
inline constexpr const char* kCannotStartListening = "Couldn't start listening.";

}  // namespace lumen::desktop
