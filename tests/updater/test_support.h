// Shared pieces of the updater's tests: temporary folders, commands, minisign keys and signatures
// made with the real tool, a log capture, the loopback HTTPS server, and the fake shell.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "shell/app_handle.h"
#include "shell/json.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace lumen::updater::testing {

namespace fs = std::filesystem;

using lumen::testing::Answer;
using lumen::testing::FakeApp;
using lumen::testing::make_call;

// Readable by other users: one test runs the program as an unprivileged user.
struct TempDir : lumen::testing::TempDir {
  TempDir() : lumen::testing::TempDir(Access::everyone) {}
};

// Stands in for the program's emit_changed: `changed` with the one-element array.
inline void emit_changed_for_tests(shell::AppHandle& app, std::string_view name) {
  app.emit("changed", shell::Json::array({std::string(name)}));
}

struct CommandResult {
  int status = -1;  // the exit status, or -1 when the command did not exit normally
  std::string output;
};
// Runs `command` with /bin/sh, standard output and error together.
CommandResult run(const std::string& command);
std::string quote(std::string_view text);

std::vector<std::uint8_t> read_bytes(const fs::path& path);
void write_text(const fs::path& path, std::string_view text);
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);
std::string base64(std::string_view bytes);

struct Keys {
  fs::path public_file;
  fs::path secret_file;
  std::string pubkey;  // base64 of the public-key file, as the configuration holds it
};
Keys make_keys(const fs::path& dir, const std::string& name);
// Signs `file` and returns base64 of the signature file, as a manifest carries it.
std::string sign(const Keys& keys, const fs::path& file, const std::string& trusted_comment, bool legacy = false);

// A gzip-compressed tar of `folder`'s contents.
std::vector<std::uint8_t> tar_gz(const fs::path& folder);

// Log records as "LEVEL target: message", plus whatever else a test appends (events), in order.
class Journal {
 public:
  Journal();
  ~Journal();
  void add(std::string line);
  std::vector<std::string> lines() const;
  bool contains(std::string_view needle) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  log::Sink previous_;
};

struct Request {
  std::string path;
  std::string accept;
};

// One server for a test suite; routes are rewritten per test.
class HttpsServer {
 public:
  explicit HttpsServer(const fs::path& dir);
  ~HttpsServer();
  std::string url(std::string_view path) const;
  void set_routes(const shell::Json& routes);
  std::vector<Request> requests() const;
  void clear_requests();
  const fs::path& ca_file() const { return ca_file_; }

 private:
  fs::path dir_;
  fs::path ca_file_;
  fs::path routes_;
  fs::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Makes a CA (and, when `server_dir` is set, a certificate for 127.0.0.1 signed by it) with openssl.
void make_ca(const fs::path& dir, const std::string& name);

}  // namespace lumen::updater::testing
