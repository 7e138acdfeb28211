// Any message text given to the command channel, from the program's own page and from a foreign one:
// no crash, no sanitizer report, exactly one answer to each message, and every log record it causes
// stays one line of bounded length. The program's side is a stand-in that reads its arguments the
// careless way (unchecked conversions that throw), so the channel's exception guard is fuzzed too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/log.h"
#include "shell/channel/channel.h"
#include "tests/shell/fake_caller.h"
#include "tests/support/fake_app.h"

namespace {

using namespace lumen;

bool careless_program(shell::Invoke& call) {
  const std::string_view command = call.command();
  if (command == "scripts") {
    call.resolve(call.args());
  } else if (command == "script") {
    call.resolve(call.args().at("id").get<std::string>());
  } else if (command == "voice_seek") {
    call.resolve(!call.args().at("offset").get<bool>());
  } else if (command == "voice_status") {
    throw 1;
  } else {
    return false;
  }
  return true;
}

struct World {
  World() {
    log::set_max_level(log::Level::Trace);
    log::set_sink([](const log::Record& record) {
      const std::string line = log::format_line(record);
      if (line.find('\n') != std::string::npos || line.find('\0') != std::string::npos ||
          line.size() > log::kMaxMessageBytes + 200) {
        __builtin_trap();
      }
    });
  }
  testing::FakeApp app;
  config::PermissionTable permissions = config::PermissionTable::build();
  shell::channel::ProgramCommands program = careless_program;
};

void send(World& world, std::string_view text, testing::FakeCaller& caller) {
  testing::Answer answer;
  const shell::channel::Channel channel(world.app, world.permissions, world.program, {true, true});
  channel.handle(text, caller, [&](std::string_view) {
    return std::make_unique<testing::RecordingResponder>(world.app, answer);
  });
  if (answer.count() != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  testing::FakeCaller own("main"), foreign("overlay", /*local=*/false);
  own.chosen = "/chosen/file.md";
  send(world, text, own);
  send(world, text, foreign);
  world.app.clear();
  return 0;
}
