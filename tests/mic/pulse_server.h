// A private PulseAudio server for one test process: user mode, its own socket, HOME and XDG_RUNTIME_DIR
// in a temporary folder, no sources until a test loads one. The process environment is pointed at it
// (PULSE_SERVER, HOME, XDG_RUNTIME_DIR), so open_microphone finds it like a desktop's server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace lumen::test {

class PulseServer {
 public:
  // nullptr when the server did not come up (its log is printed).
  static std::unique_ptr<PulseServer> start();
  ~PulseServer();

  // Loads module-pipe-source with this spec ("s16le", 48000, 2), makes it the default source and
  // returns the module index, or -1.
  int load_pipe_source(const std::string& format, unsigned rate, unsigned channels);
  bool unload_module(int index);
  // Writes raw bytes into the pipe source's FIFO.
  bool write_audio(const std::vector<char>& bytes);

  const std::filesystem::path& dir() const { return dir_; }

 private:
  PulseServer() = default;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::filesystem::path fifo_;
};

// Keeps the variables that name a sound server (PULSE_SERVER, HOME, XDG_RUNTIME_DIR) and puts them back
// when it goes, so a test can point the process at a server of its own for a while.
class SavedServerEnvironment {
 public:
  SavedServerEnvironment();
  ~SavedServerEnvironment();
  SavedServerEnvironment(const SavedServerEnvironment&) = delete;
  SavedServerEnvironment& operator=(const SavedServerEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points the environment at a server that does not exist, until the guard goes.
class MissingServer {
 public:
  MissingServer();
  ~MissingServer();
  MissingServer(const MissingServer&) = delete;
  MissingServer& operator=(const MissingServer&) = delete;

 private:
  SavedServerEnvironment saved_;
  std::filesystem::path dir_;
};

// Runs a command line through the shell and returns its standard output; `ok` false on a non-zero exit.
std::string run_command(const std::string& command, bool* ok = nullptr);

}  // namespace lumen::test
