/*
 * Runs a program as a child process with its standard output on a pipe, and turns what it prints
 * and how it ends into a Status. SpawnSettings and Pipe own the spawn objects and the descriptors,
 * so an early return releases them too. The order is fixed: spawn, read until the output ends or
 * time runs out, kill a late child, reap it, and only then judge signal, exit status and text.
 */
#include "desktop/updater/program_check.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace lumen::updater {
namespace {

// Tested before each read, not after: with 4095 bytes held, one more read of up to 512 can bring
// the answer to 4607.
constexpr std::size_t kLongestAnswer = 4096;

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps both original descriptors out of the new program; the copy that dup2
    // makes on its standard output doesn't inherit the flag.
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool valid() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_one(fds_[0]); }
  void close_write() { close_one(fds_[1]); }

 private:
  static void close_one(int& fd) {
    // Leaving -1 behind makes a second close do nothing, so the destructor can't close a number
    // that has since been reused.
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
  int fds_[2];
};

// Reads until the end of the output, the longest answer, or the deadline; false at the deadline.
bool read_answer(int fd, std::chrono::steady_clock::time_point deadline, std::string& out) {
  char buffer[512];
  while (out.size() < kLongestAnswer) {
    // Worked out afresh each round, so signals or output in small pieces can't stretch the
    // deadline. Fractions are cut off: 0.4 ms left counts as 0 and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return polled == 0 ? false : true;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A closed write end wakes poll too; read then returns 0, which marks the end of the answer.
    if (n <= 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string version_answer(std::string_view version) { return fmt::format("Lumenscrivet {}", version); }

Status check_program_starts(const std::filesystem::path& program, std::string_view version,
                            std::chrono::milliseconds limit) {
  Pipe output;
  if (!output.valid()) return Error{fmt::format("cannot run the new program: {}", std::strerror(errno))};
  SpawnSettings settings;
  posix_spawn_file_actions_adddup2(settings.actions(), output.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(settings.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(settings.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask would otherwise pass from this process into the new
  // program.
  posix_spawnattr_setsigdefault(settings.attributes(), &all);
  posix_spawnattr_setsigmask(settings.attributes(), &none);
  posix_spawnattr_setflags(settings.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string path = program.string();
  std::string flag(kVersionFlag);
  char* argv[] = {path.data(), flag.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message is built from that and not from
  // errno.
  if (const int failed = ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), argv, environ)) {
    return Error{fmt::format("the new program cannot start: {}", std::strerror(failed))};
  }
  // While this process holds a write end, the pipe never reports its end, and even a prompt answer
  // would run into the deadline.
  output.close_write();
  std::string answer;
  const bool in_time = read_answer(output.read_end(), std::chrono::steady_clock::now() + limit, answer);
  // Must precede the wait, which has no time limit of its own. The child isn't reaped yet, so the
  // pid still belongs to it.
  if (!in_time) ::kill(pid, SIGKILL);
  const int status = wait_for_exit(pid);
  if (!in_time) {
    // Dividing by 1000.0 keeps fractions: a limit of 1500 ms reads as 1.5 s.
    return Error{fmt::format("the new program did not answer within {} s", limit.count() / 1000.0)};
  }
  if (WIFSIGNALED(status)) {
    return Error{fmt::format("the new program was ended by signal {} when it started", WTERMSIG(status))};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Error{fmt::format("the new program ended with exit status {} when it started", WEXITSTATUS(status))};
  }
  const std::string expected = version_answer(version);
  if (trimmed(answer) != expected) {
    // The quoted answer is cut to 200 bytes to keep the error text short; the comparison above
    // uses all of it.
    return Error{fmt::format("the new program answers \"{}\" where \"{}\" was expected", trimmed(answer).substr(0, 200),
                             expected)};
  }
  return done();
}

}  // namespace lumen::updater
