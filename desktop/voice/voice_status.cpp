/*
 * Turns the voice status into the object the page reads, and is the pair of functions that write
 * and read the stored status. A change is stored first and then sent as a "voice" event, so a page
 * that asks after the event finds that status or a later one.
 */
#include "desktop/voice/voice_state.h"

namespace lumen::desktop {
namespace {

const char* state_name(VoiceStatus::State state) {
  switch (state) {
    case VoiceStatus::State::Idle: return "idle";
    case VoiceStatus::State::Loading: return "loading";
    case VoiceStatus::State::Ready: return "ready";
    case VoiceStatus::State::Listening: return "listening";
    case VoiceStatus::State::Failed: return "failed";
    case VoiceStatus::State::MicFailed: return "mic_failed";
  }
  // Reached only by a value outside the enumerators, since each of the six returns above.
  return "idle";
}

}  // namespace

shell::Json VoiceStatus::to_json() const {
  shell::Json out;
  out["state"] = state_name(state_);
  if (state_ == State::Failed || state_ == State::MicFailed) out["message"] = message_;
  return out;
}

}  // namespace lumen::desktop

#include "desktop/voice/voice.h"

namespace lumen::desktop {

void set_voice_status(VoiceLock& voice, shell::AppHandle& app, VoiceStatus status) {
  // A copy goes into the record because the original is still needed for the event's JSON.
  VoiceStatus stored = status;
  with_voice(voice, [&](VoiceState& s) { s.status = std::move(stored); });
  (void)app.emit("voice", status.to_json());
}

VoiceStatus current_voice_status(VoiceLock& voice) {
  return with_voice(voice, [](VoiceState& s) { return s.status; });
}

}  // namespace lumen::desktop
