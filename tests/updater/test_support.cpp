/*
 * Supplies the updater tests with real material: keys and signatures from minisign, archives from
 * tar, certificates from openssl, and an HTTPS server on the loopback address in a child process.
 * The tools go through run, and a failing one becomes a std::runtime_error that carries its
 * output. Journal takes over the log sink for as long as it lives. The server is handled through
 * files: routes.json tells it what to serve, requests.log is read back as its requests, and a port
 * file shows that it is up.
 */
#include "tests/updater/test_support.h"

#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace lumen::updater::testing {

CommandResult run(const std::string& command) {
  CommandResult result;
  // The parentheses make the redirection cover the whole command; in "a && b" it would otherwise
  // apply to b alone and the errors of a would be missing from the output.
  std::FILE* pipe = ::popen(("( " + command + " ) 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // The output has been read to its end by now, so the command cannot be stuck on a full pipe
  // while pclose waits for it.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string quote(std::string_view text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file that is missing or cannot be opened gives an empty vector, not an error. The HttpsServer
// constructor relies on this when the port file never appears.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  write_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string base64(std::string_view bytes) {
  // The length from libsodium includes the terminating NUL, and the encoder needs room for it: 3
  // bytes give 4 characters plus NUL, so 5, and the resize below brings that back to 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Keys make_keys(const fs::path& dir, const std::string& name) {
  Keys keys{dir / (name + ".pub"), dir / (name + ".key"), {}};
  // -W creates the secret key without a password, as the tool would otherwise ask for one; -f lets
  // it replace existing key files.
  const auto made = run(fmt::format("{} -G -W -f -p {} -s {}", LUMEN_MINISIGN, quote(keys.public_file.string()),
                                    quote(keys.secret_file.string())));
  if (made.status != 0) throw std::runtime_error("minisign -G failed: " + made.output);
  const auto text = read_bytes(keys.public_file);
  keys.pubkey = base64(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  return keys;
}

std::string sign(const Keys& keys, const fs::path& file, const std::string& trusted_comment, bool legacy) {
  const fs::path sig = file.string() + ".minisig";
  // -l is inserted without quote because it may be empty: an empty text leaves just a space,
  // whereas a quoted one would reach minisign as an extra argument.
  const auto signed_ = run(fmt::format("{} -S {} -s {} -m {} -x {} -t {}", LUMEN_MINISIGN, legacy ? "-l" : "",
                                       quote(keys.secret_file.string()), quote(file.string()),
                                       quote(sig.string()), quote(trusted_comment)));
  if (signed_.status != 0) throw std::runtime_error("minisign -S failed: " + signed_.output);
  const auto text = read_bytes(sig);
  return base64(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::vector<std::uint8_t> tar_gz(const fs::path& folder) {
  const fs::path out = folder.string() + ".tar.gz";
  // Packing "." from inside the folder stores names such as ./app, without the folder's own name.
  // The archive is written beside the folder, not in it, so tar does not pack its own output.
  const auto made = run(fmt::format("tar -C {} -czf {} .", quote(folder.string()), quote(out.string())));
  if (made.status != 0) throw std::runtime_error("tar failed: " + made.output);
  return read_bytes(out);
}

Journal::Journal() {
  // set_sink hands back the sink it replaces, which the destructor reinstates; nested journals
  // must therefore end in reverse order. The lambda holds this, so the object has to stay in place
  // while it is installed.
  previous_ = log::set_sink([this](const log::Record& record) {
    add(fmt::format("{} {}: {}", log::level_name(record.level), record.target, record.message));
  });
}

Journal::~Journal() { log::set_sink(std::move(previous_)); }

void Journal::add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Journal::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool Journal::contains(std::string_view needle) const {
  // lines() returns a copy made under the lock, so the search runs without it. Taking the mutex
  // here as well would deadlock, since std::mutex is not recursive.
  for (const auto& line : lines()) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Writes a self-signed certificate and its key as name.pem and name.key into dir, valid for two
// days. The name goes into the shell command as it is, so it must be a plain word.
void make_ca(const fs::path& dir, const std::string& name) {
  const auto made = run(fmt::format(
      "cd {} && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout {}.key "
      "-out {}.pem -days 2 -subj '/CN={} test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign",
      quote(dir.string()), name, name, name));
  if (made.status != 0) throw std::runtime_error("openssl CA failed: " + made.output);
}

HttpsServer::HttpsServer(const fs::path& dir) : dir_(dir), ca_file_(dir / "ca.pem"), routes_(dir / "routes.json"),
                                                 log_(dir / "requests.log") {
  make_ca(dir, "ca");
  // url() uses the numeric address, and clients match that against the IP entry of subjectAltName,
  // so the entry must be there.
  write_text(dir / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  const auto made = run(fmt::format(
      "cd {} && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
      "-out server.csr -subj /CN=127.0.0.1 && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
      "-CAcreateserial -out server.pem -days 2 -extfile server.ext",
      quote(dir.string())));
  if (made.status != 0) throw std::runtime_error("openssl server certificate failed: " + made.output);
  // Routes and log are written before the fork, so both files exist when the server starts.
  set_routes(shell::Json::object());
  write_text(log_, "");

  const fs::path port_file = dir / "port";
  pid_ = ::fork();
  // The child turns into the server. If execl fails, _exit ends it at once without running the
  // test program's own exit handlers, and the parent notices because no port file appears.
  if (pid_ == 0) {
    const std::string cert = (dir / "server.pem").string(), key = (dir / "server.key").string();
    const std::string routes = routes_.string(), log = log_.string(), port = port_file.string();
    ::execl(LUMEN_PYTHON, LUMEN_PYTHON, LUMEN_HTTPS_SERVER, "--cert", cert.c_str(), "--key", key.c_str(),
            "--routes", routes.c_str(), "--log", log.c_str(), "--port-file", port.c_str(), nullptr);
    ::_exit(127);
  }
  // Waits at most 200 times 25 ms, about five seconds. A timeout is not reported here; the empty
  // read that follows leads to the exception.
  for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const auto text = read_bytes(port_file);
  if (text.empty()) throw std::runtime_error("the test HTTPS server did not start");
  port_ = std::stoi(std::string(text.begin(), text.end()));
}

HttpsServer::~HttpsServer() {
  // Guards against a pid of -1, with which kill would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string HttpsServer::url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port_, path); }

void HttpsServer::set_routes(const shell::Json& routes) {
  // The new routes are written to a second file and renamed over the old one. The rename is
  // atomic, so a reader sees either the old document or the new one, not a half-written file.
  const fs::path tmp = routes_.string() + ".tmp";
  write_text(tmp, routes.dump());
  fs::rename(tmp, routes_);
}

std::vector<Request> HttpsServer::requests() const {
  std::vector<Request> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    const auto entry = shell::Json::parse(line);
    // The log holds one JSON object per line; an accept value that is not a string, such as null,
    // becomes an empty string.
    out.push_back({entry["path"].get<std::string>(), entry["accept"].is_string() ? entry["accept"].get<std::string>() : ""});
  }
  return out;
}

void HttpsServer::clear_requests() { write_text(log_, ""); }

}  // namespace lumen::updater::testing
