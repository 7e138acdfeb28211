// The program with two extra commands for the end-to-end tests: e2e_show {label} shows a window, and
// e2e_emit_raw {event} sends an event whose text holds a byte that is not UTF-8 from a thread of its
// own, as a faulty producer inside the program could. Everything else is the real start-up.
#include <thread>

#include "desktop/app/start_up.h"

int main(int argc, char** argv) {
  lumen::desktop::StartOptions options;
  options.extra_commands = [](lumen::shell::Invoke& call) {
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
