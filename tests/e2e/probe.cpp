// The program with one extra command, e2e_show {label}, so the end-to-end tests can show the
// overlay before the program's own overlay commands exist. Everything else is the real start-up.
#include "desktop/app/start_up.h"

int main(int argc, char** argv) {
  lumen::desktop::StartOptions options;
  options.extra_commands = [](lumen::shell::Invoke& call) {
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
