#include "shell/end_signals.h"

#include <atomic>

namespace lumen::shell {
namespace {

// Written from a signal handler: lock-free and nothing else.
std::atomic<bool> came{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void note(int) { came.store(true); }

}  // namespace

bool ignored_signal(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}

void note_end_signal() { came.store(true); }

void hold_end_signals() {
  struct sigaction held {};
  held.sa_handler = note;
  held.sa_flags = SA_RESTART;
  sigemptyset(&held.sa_mask);
  for (const int signal : kEndSignals) {
    if (!ignored_signal(signal)) ::sigaction(signal, &held, nullptr);
  }
}

bool end_signal_came() { return came.load(); }

}  // namespace lumen::shell
