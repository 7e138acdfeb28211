/*
 * Runs a PulseAudio daemon as a child process and controls it through pactl command lines. start()
 * points the environment at a new socket, forks the daemon and waits until it answers; pactl and
 * the capture code then reach it through those same variables. load_pipe_source() sets the FIFO
 * that write_audio() fills, so it has to come first. The destructor kills the daemon and removes
 * its folder but leaves the variables as they are; a SavedServerEnvironment created before start()
 * restores them.
 */
#include "tests/mic/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>


namespace lumen::test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path make_temp_dir() {
  // mkdtemp writes the generated name over the XXXXXX, hence the mutable string. An empty path
  // means failure.
  std::string pattern = (std::filesystem::temp_directory_path() / "lumen-pulse-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

std::string run_command(const std::string& command, bool* ok) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (ok) *ok = false;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = pclose(pipe);
  if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

std::unique_ptr<PulseServer> PulseServer::start() {
  // Held from the start, so each early return runs the destructor; with pid_ still -1 that only
  // removes the folder.
  std::unique_ptr<PulseServer> server(new PulseServer());
  server->dir_ = make_temp_dir();
  if (server->dir_.empty()) return nullptr;
  const auto home = server->dir_ / "home";
  const auto runtime = server->dir_ / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const auto socket = server->dir_ / "native";
  {
    std::ofstream pa(server->dir_ / "test.pa");
    pa << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n";
  }
  // Set before the fork, so that the daemon inherits them as well.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);

  const std::string file_arg = "--file=" + (server->dir_ / "test.pa").string();
  // -n skips the default start-up script, so only the module in test.pa is loaded. --daemonize=no
  // keeps the daemon in the forked process, whose pid the destructor kills, and an idle time of -1
  // stops it from exiting while no client is connected.
  std::vector<std::string> args = {"pulseaudio", "-n", file_arg, "--daemonize=no", "--exit-idle-time=-1",
                                   "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                   "--disable-shm=yes", "--log-target=stderr"};
  std::vector<char*> argv;
  // Points into the strings of `args`, which must stay unchanged until execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Resolved before fork: the child may only make async-signal-safe calls before exec.
  std::string program = run_command("command -v pulseaudio");
  while (!program.empty() && (program.back() == '\n' || program.back() == ' ')) program.pop_back();
  if (program.empty()) {
    std::cerr << "pulseaudio is not installed\n";
    return nullptr;
  }
  const auto log = (server->dir_ / "server.log").string();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // A test that dies without its destructors (a sanitizer halting it, a time-out) takes its server
    // along instead of leaving it running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no signal would come.
    if (getppid() != parent) _exit(127);
    // The server's output goes to a file: a pipe left open would hang whoever reads it.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  server->pid_ = pid;
  // Up to 200 rounds with 50 ms between them, about 10 s plus the time pactl takes. The socket can
  // exist before the server answers, so pactl has the last word.
  for (int i = 0; i < 200; ++i) {
    bool ok = false;
    if (std::filesystem::exists(socket)) {
      run_command("pactl info >/dev/null 2>&1", &ok);
      if (ok) return server;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::ifstream in(log);
  std::cerr << "pulseaudio did not come up:\n" << in.rdbuf() << "\n";
  return nullptr;
}

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    // A throw-away server: its state dies with its folder, so it is killed rather than asked to exit
    // (a clean exit takes about two seconds).
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the child, so it is gone before its folder is removed.
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

int PulseServer::load_pipe_source(const std::string& format, unsigned rate, unsigned channels) {
  fifo_ = dir_ / ("mic-" + format + "-" + std::to_string(rate) + "-" + std::to_string(channels));
  std::ostringstream cmd;
  cmd << "pactl load-module module-pipe-source source_name=mic file=" << fifo_.string() << " format=" << format
      << " rate=" << rate << " channels=" << channels << " 2>&1";
  bool ok = false;
  std::string out = run_command(cmd.str(), &ok);
  if (!ok) {
    std::cerr << "load-module failed: " << out << "\n";
    return -1;
  }
  run_command("pactl set-default-source mic", &ok);
  if (!ok) return -1;
  // pactl prints the index of the new module, such as 23, and a newline, at which atoi stops.
  return std::atoi(out.c_str());
}

bool PulseServer::unload_module(int index) {
  bool ok = false;
  run_command("pactl unload-module " + std::to_string(index), &ok);
  return ok;
}

bool PulseServer::write_audio(const std::vector<char>& bytes) {
  // The server holds the FIFO open for reading and writing, so this open does not block.
  int fd = open(fifo_.c_str(), O_WRONLY);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes; the next round goes on from `done`.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

SavedServerEnvironment::SavedServerEnvironment() {
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_SERVER"}) {
    const char* value = std::getenv(name);
    // An unset variable is kept as nullopt, apart from an empty one, and is unset again.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
}

SavedServerEnvironment::~SavedServerEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

// `saved_` is declared first and so has stored the old values before this body overwrites them; it
// restores them after the destructor body.
MissingServer::MissingServer() : dir_(make_temp_dir()) {
  setenv("HOME", dir_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + (dir_ / "no-such-socket").string()).c_str(), 1);
}

MissingServer::~MissingServer() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace lumen::test
