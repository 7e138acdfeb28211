/*
 * Adapts calls from the page to the voice functions: each command fetches the app state, reads its
 * arguments, then runs and answers the call. An empty result from a reader ends the command at
 * once, since the reader has already answered. Four commands finish before returning; preparation
 * instead moves the call into a task and answers through a callback.
 */
#include "desktop/voice/voice_commands.h"

#include <cstdint>
#include <memory>
#include <variant>

#include "desktop/lib/args.h"
#include "desktop/runtime/runtime.h"
#include "desktop/voice/voice.h"

namespace lumen::desktop::commands {

void voice_status(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  call.resolve(current_voice_status(state->voice).to_json());
}

void voice_prepare(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  auto script_id = args::string(call, "scriptId");
  if (!script_id) return;
  // The one asynchronous command: everything, the script read included, happens off the command thread,
  // except taking the ticket that keeps overlapping requests in the order the page made them.
  const std::uint64_t ticket = take_prepare_ticket(state->voice);
  // The task and its answer callback both need the call, so it becomes shared. From here on the
  // caller's reference is moved-from and only pending may be answered.
  auto pending = std::make_shared<shell::Invoke>(std::move(call));
  auto& runtime = runtime::shared();
  bool queued = runtime.spawn([pending, state, id = std::move(*script_id), ticket, &runtime]() mutable {
    shell::AppHandle& app = pending->app();
    prepare_voice(app, std::move(state), std::move(id), ticket,
                  [pending](std::optional<std::string> message) {
                    if (message) pending->reject(*message);
                    else pending->resolve(nullptr);
                  },
                  runtime);
  });
  // The lambda holds its own copy of pending, so the call is still reachable here when the runtime
  // refuses the task.
  if (!queued) pending->reject(kVoiceUnavailable);
}

void voice_listen(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  auto offset = args::whole(call, "offset");
  if (!offset) return;
  auto started = start_listening(call.app(), *state, *offset);
  // The variant holds either the start record or the message text, so exactly one of resolve and
  // reject runs.
  if (auto* ok = std::get_if<ListenStarted>(&started)) call.resolve(ok->generation);
  else call.reject(std::get<std::string>(started));
}

void voice_seek(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  auto offset = args::whole(call, "offset");
  if (!offset) return;
  call.resolve(seek_listening(*state, *offset));
}

void voice_pause(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  pause_voice(call.app());
  call.resolve(nullptr);
}

}  // namespace lumen::desktop::commands
