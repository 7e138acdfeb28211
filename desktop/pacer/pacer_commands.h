// The pacer commands: each window's page drives a Pacer of its own, keyed by the window's label in
// AppState's `pacers`. Each answers its call once, synchronously. The calling window is taken first
// (a web view without a window is refused with the shell's text), then AppState, then the named
// arguments in order, all before the map is touched, so a refused call changes nothing.
//
// Locks: the map's lock, and inside it the entry's lock for reader_at, tick, reset and relayout; start and
// stop insert or remove the entry under the map's lock alone.
#pragma once

#include "shell/invoke.h"

namespace lumen::desktop::commands {

void pacer_start(shell::Invoke& call);      // lineHeight, position, readingSpeed; null
void pacer_reader_at(shell::Invoke& call);  // at, nowMs; null
void pacer_tick(shell::Invoke& call);       // nowMs; the scroll position, or null
void pacer_reset(shell::Invoke& call);      // position; null
void pacer_relayout(shell::Invoke& call);   // lineHeight, position, readerAt, scale; null
void pacer_stop(shell::Invoke& call);       // no arguments; null

}  // namespace lumen::desktop::commands
