// The voice commands as the dispatcher calls them. Each answers its call exactly once; voice_prepare
// answers later, from the task runtime, after it has moved the call away. A missing or mistyped
// argument is answered with the shell's argument text before anything else happens.
#pragma once

#include "shell/invoke.h"

namespace lumen::desktop::commands {

void voice_status(shell::Invoke& call);   // no arguments; the status object
void voice_prepare(shell::Invoke& call);  // scriptId; null or the message
void voice_listen(shell::Invoke& call);   // offset; the new generation or the message
void voice_seek(shell::Invoke& call);     // offset; a generation
void voice_pause(shell::Invoke& call);    // no arguments; null

}  // namespace lumen::desktop::commands
