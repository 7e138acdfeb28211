// The table of the program's 26 commands. To serve a command, point its entry at the wrapper
// (`void name(lumen::shell::Invoke&)`, declared in the subsystem's header) and link the subsystem's
// target into lumenscrivet_commands. An entry left at nullptr is answered by the shell as an unknown
// command: never a made-up success.
#include <array>
#include <cstddef>

#include "desktop/lib/dispatch.h"
#include "desktop/lib/library_commands.h"
#include "desktop/overlay/overlay_commands.h"
#include "desktop/pacer/pacer_commands.h"
#include "desktop/updater/update_commands.h"
#include "desktop/voice/voice_commands.h"

namespace lumen::desktop {
namespace {

constexpr std::size_t kShortest = 6;
constexpr std::size_t kLongest = 16;

// Ordered by length, so that the entries of one length stand together.
constexpr std::array<Command, 26> kCommands{{
    {"script", &commands::script},
    {"scripts", &commands::scripts},
    {"pacer_tick", &commands::pacer_tick},
    {"pacer_stop", &commands::pacer_stop},
    {"appearance", &commands::appearance},
    {"voice_seek", &commands::voice_seek},
    {"import_file", &commands::import_file},
    {"voice_pause", &commands::voice_pause},
    {"pacer_start", &commands::pacer_start},
    {"pacer_reset", &commands::pacer_reset},
    {"save_script", &commands::save_script},
    {"voice_listen", &commands::voice_listen},
    {"voice_status", &commands::voice_status},
    {"overlay_open", &commands::overlay_open},
    {"update_ready", &updater::update_ready},
    {"create_script", &commands::create_script},
    {"delete_script", &commands::delete_script},
    {"voice_prepare", &commands::voice_prepare},
    {"overlay_close", &commands::overlay_close},
    {"update_failed", &updater::update_failed},
    {"overlay_script", &commands::overlay_script},
    {"update_restart", &updater::update_restart},
    {"pacer_relayout", &commands::pacer_relayout},
    {"save_appearance", &commands::save_appearance},
    {"pacer_reader_at", &commands::pacer_reader_at},
    {"reset_appearance", &commands::reset_appearance},
}};

constexpr bool ordered_by_length() {
  for (std::size_t k = 1; k < kCommands.size(); ++k) {
    if (kCommands[k - 1].name.size() > kCommands[k].name.size()) return false;
  }
  return kCommands.front().name.size() >= kShortest && kCommands.back().name.size() <= kLongest;
}
static_assert(ordered_by_length(), "the command table must be ordered by name length");

constexpr bool names_unique() {
  for (std::size_t a = 0; a < kCommands.size(); ++a) {
    for (std::size_t b = a + 1; b < kCommands.size(); ++b) {
      if (kCommands[a].name == kCommands[b].name) return false;
    }
  }
  return true;
}
static_assert(names_unique(), "a command name stands twice in the table");

// first[n] .. first[n + 1] are the entries whose names have n characters.
constexpr std::array<std::size_t, kLongest + 2> kFirstOfLength = [] {
  std::array<std::size_t, kLongest + 2> first{};
  for (std::size_t length = 0; length <= kLongest + 1; ++length) {
    std::size_t k = 0;
    while (k < kCommands.size() && kCommands[k].name.size() < length) ++k;
    first[length] = k;
  }
  return first;
}();

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  const std::size_t length = name.size();
  if (length < kShortest || length > kLongest) return nullptr;
  for (std::size_t k = kFirstOfLength[length]; k < kFirstOfLength[length + 1]; ++k) {
    if (kCommands[k].name == name) return &kCommands[k];
  }
  return nullptr;
}

}  // namespace lumen::desktop
