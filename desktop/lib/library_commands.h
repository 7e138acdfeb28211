// The nine commands of the script library and the appearance settings. Each takes its call, answers
// it exactly once before it returns, and emits `changed` before a successful answer of a change
// (never after a failure). They run on the thread that serves commands and take no lock of AppState:
// the Store is a fixed set of paths, and the files are replaced whole by one rename.
#pragma once

#include "shell/invoke.h"

namespace lumen::desktop::commands {

void scripts(shell::Invoke& call);
void script(shell::Invoke& call);
void create_script(shell::Invoke& call);
void save_script(shell::Invoke& call);
void delete_script(shell::Invoke& call);
void import_file(shell::Invoke& call);
void appearance(shell::Invoke& call);
void save_appearance(shell::Invoke& call);
void reset_appearance(shell::Invoke& call);

}  // namespace lumen::desktop::commands
