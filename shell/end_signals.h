// The signals that ask the program to end as a close of the main window does (SIGTERM from a
// session's logout or shutdown, SIGINT from Ctrl+C, SIGHUP when the terminal closes), and how they
// are held once the event loop has ended. No platform toolkit here: the shell catches them while the
// loop runs, the updater asks whether one came.
#pragma once

#include <array>
#include <csignal>

namespace lumen::shell {

inline constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGINT, SIGHUP};

// True when `signal` is set to be ignored, as `nohup` leaves SIGHUP and a shell's background job
// leaves SIGINT. The user set such a signal aside: it stays ignored.
bool ignored_signal(int signal);

// Notes that an end signal came (the event loop's handler calls it).
void note_end_signal();

// From the end of the event loop until the process ends or replaces itself: an end signal that is
// not ignored is only noted, so what the exit has begun (saving, an install) is finished.
void hold_end_signals();

// Whether an end signal has come since the program started.
bool end_signal_came();

}  // namespace lumen::shell
