// Any message text given to the command channel, from the program's own page and from a foreign one,
// served by the built-in plugins and by the program's real dispatcher over a real AppState on the test
// shell: no crash, no sanitizer report, exactly one answer to each message, and every log record it
// causes stays one line of bounded length.
//
// The world is built the way the program builds it: setup_app over a FakeApp with windows "main" and
// "overlay" (with a monitor, so the overlay's first placing runs), a temporary data folder and a
// resource folder without models. The updater's thread is not started.
//
// Every one of the 26 commands is served. Those whose work could leave the call are bounded thus:
//   voice_prepare   answers later, from the shared task runtime; each message waits for its answer.
//                   The model folder is missing, so a load fails at once on its first file, and no
//                   session (and no engine) is ever made. The runtime's pool threads stay parked
//                   after the last run: the shared runtime is never shut down, by design.
//   voice_listen    without a prepared session it refuses before any thread or microphone is started,
//                   and no session can be prepared here.
//   update_restart  refuses "No update is waiting.": only the updater's thread, not started here,
//                   ever leaves an update waiting, so nothing is installed, executed or exited.
// Files written by create_script, save_script, import_file and the appearance commands go into the
// temporary data folder. Its scripts and recordings folders are emptied every kClearEvery runs (the
// appearance file is one file, rewritten in place), and the script "0b5f" (the id the seeds and the
// dictionary use) is written again each time, so the commands on an existing script are reached. import_file opens whatever path it is given; the seeds name /proc/self/comm, which every
// Linux process can read, so an import that succeeds is in the corpus from the start.
//
// Before the dispatcher, a careless stand-in serves a few names that are no command of the program:
// it reads its arguments with unchecked conversions that throw, throws outright, or throws after it
// has answered, so the channel's exception guard is fuzzed too.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "common/log.h"
#include "desktop/lib/dispatch.h"
#include "desktop/lib/setup.h"
#include "desktop/state/app_state.h"
#include "desktop/store/scripts.h"
#include "shell/channel/channel.h"
#include "tests/shell/fake_caller.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace lumen;
namespace fs = std::filesystem;

constexpr int kClearEvery = 64;
constexpr auto kLateAnswer = std::chrono::seconds(5);

bool careless_program(shell::Invoke& call) {
  const std::string_view command = call.command();
  if (command == "careless_echo") {
    call.resolve(call.args());
  } else if (command == "careless_id") {
    call.resolve(call.args().at("id").get<std::string>());
  } else if (command == "careless_flag") {
    call.resolve(!call.args().at("offset").get<bool>());
  } else if (command == "careless_throw") {
    throw 1;
  } else if (command == "careless_answered") {
    call.resolve(nullptr);
    throw 2;
  } else {
    return false;
  }
  return true;
}

bool program(shell::Invoke& call) { return careless_program(call) || desktop::invoke_handler(call); }

void fail_unless(bool holds) {
  if (!holds) __builtin_trap();
}

struct World {
  World() {
    log::set_max_level(log::Level::Trace);
    log::set_sink([](const log::Record& record) {
      const std::string line = log::format_line(record);
      fail_unless(line.find('\n') == std::string::npos && line.find('\0') == std::string::npos &&
                  line.size() <= log::kMaxMessageBytes + 200);
    });
    app.data_dir = dir.path() / "data";
    app.config_dir = dir.path() / "config";
    app.resources = dir.path() / "program";
    app.add_window("main");
    auto& overlay_window = app.add_window("overlay");
    shell::Monitor monitor;
    monitor.work_width = 1920;
    monitor.work_height = 1080;
    overlay_window.monitor = monitor;
    overlay_window.size = shell::PhysicalSize{800, 330};
    overlay = &overlay_window;
    const shell::Status set_up = desktop::setup_app(app, [](shell::AppHandle&) { return shell::Status::success(); });
    fail_unless(set_up.ok());
    state = app.state<desktop::AppState>();
    fail_unless(state != nullptr);
    reset_library();
  }

  // Empties the scripts and recordings folders and writes the one known script again.
  void reset_library() {
    for (const fs::path& folder : {state->store->scripts_dir, state->store->recordings_dir}) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
      }
    }
    fail_unless(desktop::write_script(*state->store, {"0b5f", "Fuzz", "one two three", 1}).ok());
  }

  lumen::testing::TempDir dir;
  lumen::testing::FakeApp app;
  lumen::testing::FakeWindow* overlay = nullptr;
  std::shared_ptr<desktop::AppState> state;
  config::PermissionTable permissions = config::PermissionTable::build();
  shell::channel::ProgramCommands commands = program;
  int runs = 0;
};

void send(World& world, std::string_view text, lumen::testing::FakeCaller& caller) {
  lumen::testing::Answer answer;
  const shell::channel::Channel channel(world.app, world.permissions, world.commands, {true, true});
  channel.handle(text, caller, [&](std::string_view) {
    return std::make_unique<lumen::testing::RecordingResponder>(world.app, answer);
  });
  // voice_prepare answers from the task runtime: wait for it before the next message.
  fail_unless(answer.answered() || answer.wait(kLateAnswer));
  fail_unless(answer.count() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: a runtime task may still be finishing with the application at exit. Its folder
  // goes at exit all the same.
  static World& world = []() -> World& {
    static World* made = new World;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made->dir.path(), ignored);
    });
    return *made;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lumen::testing::FakeCaller own("main"), foreign("overlay", /*local=*/false);
  own.chosen = "/chosen/file.md";
  send(world, text, own);
  send(world, text, foreign);
  world.app.clear();
  world.overlay->requests.clear();
  world.overlay->positions.clear();
  if (++world.runs % kClearEvery == 0) world.reset_library();
  return 0;
}
