#include "shell/channel/channel.h"

#include <exception>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "shell/channel/message.h"

namespace lumen::shell::channel {
namespace {

std::string failure_text(std::string_view command, const char* what) {
  return fmt::format("command {} failed: {}", command, what);
}

// Answers a call that a handler left by throwing. A call already answered, or handed on and then
// dropped (its responder answers for itself), is left alone.
void answer_failed(Invoke& call, const char* what) noexcept {
  try {
    if (!call.answered()) call.reject(failure_text(call.command(), what));
  } catch (...) {
    // Nothing more can be said: the responder's own safeguard answers when it goes.
  }
}

}  // namespace

void Channel::handle(std::string_view message, CallerWindow& caller, const MakeResponder& make_responder) const noexcept {
  std::optional<Invoke> call;
  try {
    auto request = read_request(message);
    if (auto* refusal = std::get_if<std::string>(&request)) {
      make_responder({})->reject(*refusal);
      return;
    }
    auto& [command, args] = std::get<Request>(request);
    auto responder = make_responder(command);
    call.emplace(std::move(command), std::move(args), caller.label(), app_, std::move(responder));
    route(*call, caller);
  } catch (const std::exception& error) {
    if (call) answer_failed(*call, error.what());
  } catch (...) {
    if (call) answer_failed(*call, "an unknown error");
  }
}

void Channel::route(Invoke& call, CallerWindow& caller) const {
  if (!call.args().is_object()) {
    call.reject(invalid_args(call.command(), "args", "expected a JSON object"));
    return;
  }
  switch (permissions_.check(call.command(), call.window_label(), caller.page_is_local())) {
    case config::CallDecision::Refused:
      call.reject(not_allowed_by_acl(call.command()));
      return;
    case config::CallDecision::Program:
      if (!program_ || !program_(call)) {
        if (!call.answered()) call.reject(command_not_found(call.command()));
      }
      return;
    case config::CallDecision::Allowed:
      run_builtin(call, caller, plugins_);
      return;
  }
}

}  // namespace lumen::shell::channel
