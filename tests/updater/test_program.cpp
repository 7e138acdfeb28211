// A tiny program standing in for Lumenscrivet in the install tests. It reports the version kept in
// version.txt beside it, runs one update pass against the given endpoint and then, by its mode,
// restarts into the update (update_restart, then the exit handler as the end of the event loop
// runs it) or installs it as the program does at exit.
//
// updater_test_program show|restart|restart-then-term|exit <endpoint> <pubkey> <ca file>
// updater_test_program --version
//
// restart-then-term: a SIGTERM comes once the event loop would have ended, before the install.
// The record of a failed install lives in data/ beside opt/ (the probe folder).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "desktop/updater/pending_update.h"
#include "desktop/updater/plugin.h"
#include "desktop/updater/program_check.h"
#include "desktop/updater/update_commands.h"
#include "desktop/updater/update_loop.h"
#include "shell/end_signals.h"
#include "tests/updater/test_support.h"

using namespace lumen;
using namespace lumen::updater;

int main(int argc, char** argv) {
  const auto program = current_program_file();
  if (!program) return 2;
  std::ifstream in(program->parent_path() / "version.txt");
  std::string version;
  std::getline(in, version);
  if (argc == 2 && std::string(argv[1]) == kVersionFlag) {
    std::printf("%s\n", version_answer(version).c_str());
    return 0;
  }
  std::printf("running %s\n", version.c_str());
  std::fflush(stdout);
  const std::string mode = argc > 1 ? argv[1] : "show";
  if (mode == "show" || argc < 5) return 0;

  lumen::testing::FakeApp app([](const lumen::testing::FakeApp::Event& event) {
    std::printf("event %s %s\n", event.name.c_str(), event.payload.dump().c_str());
  });
  const auto data = program->parent_path().parent_path().parent_path().parent_path() / "data";
  std::error_code unwritable;
  std::filesystem::create_directories(data, unwritable);
  if (!unwritable) app.data_dir = data;
  UpdaterOptions options;
  options.endpoints = {argv[2]};
  options.pubkey = argv[3];
  options.install_mode = "passive";
  options.current_version = version;
  options.manifest_http.ca_file = argv[4];
  options.download_http.ca_file = argv[4];
  register_updater(app, options, updater::testing::emit_changed_for_tests);
  if (const auto failed = updater_plugin(app)->failed_version) {
    // The old version started again after its update failed: it stops here rather than try again.
    std::printf("not installed last time: %s\n", failed->c_str());
    return 0;
  }
  check_updates(app);
  if (!pending_update_version()) {
    std::printf("nothing waiting\n");
    return 0;
  }
  if (mode == "restart" || mode == "restart-then-term") {
    // A successful restart replaces this process before it could answer.
    lumen::testing::Answer answer;
    auto call = lumen::testing::make_call(app, "update_restart", shell::Json::object(), answer);
    update_restart(call);
    if (answer.answered()) {
      std::printf("%s %s\n", answer.resolved() ? "resolved" : "rejected", answer.value().dump().c_str());
      std::printf("still running\n");
      return 1;
    }
    // Restart ends the program as a close does; the install comes once the event loop has ended.
    std::ifstream now(program->parent_path() / "version.txt");
    std::string installed;
    std::getline(now, installed);
    std::printf("asked to end %s, with %s in place\n", app.exit_code() ? "the program" : "nothing", installed.c_str());
    std::fflush(stdout);
    shell::hold_end_signals();
    if (mode == "restart-then-term") std::raise(SIGTERM);
    install_on_exit(app);
    std::printf("still running\n");
    return 1;
  }
  install_on_exit(app);
  std::printf("exited\n");
  return 0;
}
