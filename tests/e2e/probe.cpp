// The program with extra commands for the end-to-end tests: e2e_show {label} shows a window, and
// e2e_emit_raw {event} sends an event whose text holds a byte that is not UTF-8 from a thread of its
// own, as a faulty producer inside the program could. With LUMEN_E2E_HOLD_FIRST_LIST set, the first
// `scripts` call is answered only when e2e_release_list comes, as a slow disk would hold it.
// Everything else is the real start-up.
#include <cstdlib>
#include <optional>
#include <thread>

#include "desktop/app/start_up.h"
#include "desktop/lib/dispatch.h"

namespace {

// Both calls come on the main thread, as every command but voice_prepare does.
bool hold_first_list(lumen::shell::Invoke& call) {
  static bool holding = std::getenv("LUMEN_E2E_HOLD_FIRST_LIST") != nullptr;
  static std::optional<lumen::shell::Invoke> held;
  if (call.command() == "scripts" && holding) {
    holding = false;
    held.emplace(std::move(call));
    return true;
  }
  if (call.command() != "e2e_release_list") return false;
  if (!held) {
    call.reject("no list is held");
    return true;
  }
  lumen::desktop::invoke_handler(*held);
  held.reset();
  call.resolve(nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  lumen::desktop::StartOptions options;
  options.extra_commands = [](lumen::shell::Invoke& call) {
    if (hold_first_list(call)) return true;
    if (call.command() == "e2e_emit_raw") {
      std::thread([&app = call.app(), event = call.args().value("event", std::string())] {
        (void)app.emit(event, lumen::shell::Json("bad \xff byte"));
      }).join();
      call.resolve(nullptr);
      return true;
    }
    if (call.command() != "e2e_show") return false;
    const std::string label = call.args().value("label", std::string());
    lumen::shell::Window* window = call.app().window(label);
    if (!window) {
      call.reject("no such window");
      return true;
    }
    auto status = window->show();
    if (status.ok()) {
      call.resolve(nullptr);
    } else {
      call.reject(status.error());
    }
    return true;
  };
  lumen::desktop::run(argc, argv, std::move(options));
  return 0;
}
