// A tiny program standing in for Lumenscrivet in the install tests. It reports the version kept in
// version.txt beside it, runs one update pass against the given endpoint and then, by its mode,
// restarts into the update (update_restart) or installs it as the program does at exit.
//
// updater_test_program show|restart|exit <endpoint> <pubkey> <ca file>
#include <cstdio>
#include <fstream>
#include <string>

#include "desktop/updater/pending_update.h"
#include "desktop/updater/plugin.h"
#include "desktop/updater/update_commands.h"
#include "desktop/updater/update_loop.h"
#include "tests/updater/fake_app.h"

using namespace lumen;
using namespace lumen::updater;

int main(int argc, char** argv) {
  const auto program = current_program_file();
  if (!program) return 2;
  std::ifstream in(program->parent_path() / "version.txt");
  std::string version;
  std::getline(in, version);
  std::printf("running %s\n", version.c_str());
  std::fflush(stdout);
  const std::string mode = argc > 1 ? argv[1] : "show";
  if (mode == "show" || argc < 5) return 0;

  testing::FakeApp app([](std::string_view event, const shell::Json& payload) {
    std::printf("event %.*s %s\n", static_cast<int>(event.size()), event.data(), payload.dump().c_str());
  });
  UpdaterOptions options;
  options.endpoints = {argv[2]};
  options.pubkey = argv[3];
  options.install_mode = "passive";
  options.current_version = version;
  options.manifest_http.ca_file = argv[4];
  options.download_http.ca_file = argv[4];
  register_updater(app, options, testing::emit_changed_for_tests);
  check_updates(app);
  if (!pending_update_version()) {
    std::printf("nothing waiting\n");
    return 0;
  }
  if (mode == "restart") {
    shell::Invoke call("update_restart", shell::Json::object(), "main", app,
                       std::make_unique<testing::RecordingResponder>([](bool resolved, const shell::Json& value) {
                         std::printf("%s %s\n", resolved ? "resolved" : "rejected", value.dump().c_str());
                       }));
    update_restart(call);
    std::printf("still running\n");
    return 1;
  }
  install_on_exit(app);
  std::printf("exited\n");
  return 0;
}
