#include "desktop/updater/fresh_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "shell/end_signals.h"

namespace lumen::updater {
namespace fs = std::filesystem;
namespace {

// The processes whose parent is this one, read from /proc/<pid>/stat ("pid (name) state ppid ...").
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
      children.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return children;
}

// Reaps children until none is left (true) or the deadline passes (false).
bool reap_until(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0 && errno == ECHILD) return true;
    if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void close_on_exec_above_standard_error() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: each open descriptor by name.
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return;
  const int own = ::dirfd(fds);
  while (const dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  ::closedir(fds);
}

bool is_end_signal(int signal) {
  for (const int end : shell::kEndSignals) {
    if (signal == end) return true;
  }
  return false;
}

// Every signal but the end signals goes to its default. The end signals are either ignored since
// the start, which the new program keeps, or held by a handler, which exec gives its default: so
// one that comes until the exec is still only noted.
void default_signals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || is_end_signal(signal)) continue;
    ::sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

fs::path working_folder_by_name(const fs::path& fallback) {
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  return ec || current.empty() ? fallback : current;
}

void end_child_processes(std::chrono::milliseconds grace) {
  for (const pid_t child : child_processes()) ::kill(child, SIGTERM);
  if (reap_until(std::chrono::steady_clock::now() + grace)) return;
  for (const pid_t child : child_processes()) ::kill(child, SIGKILL);
  reap_until(std::chrono::steady_clock::now() + grace);
}

Error start_afresh(const fs::path& program_file, std::vector<std::string> args, const fs::path& working_folder) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  end_child_processes();
  close_on_exec_above_standard_error();
  default_signals();
  if (::chdir(working_folder.c_str()) != 0) (void)::chdir(program_file.parent_path().c_str());
  ::execv(program_file.c_str(), argv.data());
  return Error{fmt::format("cannot start {}: {}", program_file.string(), std::strerror(errno))};
}

}  // namespace lumen::updater
