// The one dispatcher of the program's own commands. A name matches only the table entry of the same
// length with the same bytes (case-sensitive; nothing trimmed, folded or completed); the lookup picks
// the entries of that length and compares bytes, allocating nothing.
#pragma once

#include <span>
#include <string_view>

#include "shell/invoke.h"

namespace lumen::desktop {

// A command wrapper: takes its call and answers it (or hands it to a task that answers it).
using CommandHandler = void (*)(shell::Invoke& call);

struct Command {
  std::string_view name;
  // nullptr while the command's subsystem is not built into the program: the call is then left to
  // the shell, which answers that the command does not exist.
  CommandHandler handler;
};

// All 26 commands, ordered by name length.
std::span<const Command> command_table();
// The table entry of exactly this name, or nullptr.
const Command* find_command(std::string_view name);

// True: the call belongs to its command, which answers it. False: the call is left unanswered for
// the shell, which answers with its unknown-command text.
bool invoke_handler(shell::Invoke& call);

}  // namespace lumen::desktop
