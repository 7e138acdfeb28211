// One check-and-download pass against a loopback HTTPS server, with packages signed by minisign.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "desktop/updater/pending_update.h"
#include "desktop/updater/plugin.h"
#include "desktop/updater/update_loop.h"
#include "tests/updater/test_support.h"

namespace lumen::updater {
namespace {
using namespace testing;
using shell::Json;

// Server, keys and package file are made once for the suite, while the options and the waiting
// slot are reset for each test. A test sets the routes with serve, runs pass, and then reads the
// journal, the slot and the server's list of requests.
class CheckUpdates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first, because the server and both key pairs are built from its path and
    // the package is written into it.
    dir = new TempDir;
    server = new HttpsServer(dir->path());
    key = new Keys(make_keys(dir->path(), "release"));
    other = new Keys(make_keys(dir->path(), "other"));
    package = dir->path() / "lumen-0.2.0.tar.gz";
    write_text(package, "pretend package bytes");
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the folder goes last, after the server and keys that were built
    // on its path.
    delete other;
    delete key;
    delete server;
    delete dir;
  }

  // The table tests call this again for each row, so it has to undo what the row before left
  // behind: a waiting update, which would end the next pass at once, the recorded requests and any
  // changed option. The journal is not cleared, so those tests compare line counts or look at the
  // last line.
  void SetUp() override {
    (void)take_pending_update();
    server->clear_requests();
    options.endpoints = {server->url("/latest-linux.json")};
    options.pubkey = key->pubkey;
    options.install_mode = "passive";
    options.current_version = "0.1.3";
    // Points nowhere, as the tests here go no further than the stored download and install
    // nothing.
    options.program_file = "/nonexistent/program";
    options.manifest_http.ca_file = server->ca_file();
    options.download_http.ca_file = server->ca_file();
  }
  // The waiting slot outlives the fixture object, so an update left in it would reach the next
  // test.
  void TearDown() override { (void)take_pending_update(); }

  // Serves `manifest` at /latest-linux.json and the package at /lumen.tar.gz.
  void serve(const Json& manifest, int package_status = 200) {
    // The manifest goes out with status 200 whatever package_status is, so a test can let the
    // check succeed and make only the download fail.
    server->set_routes({{"/latest-linux.json", {{"status", 200}, {"body", manifest.dump()}, {"type", "application/json"}}},
                        {"/lumen.tar.gz", {{"status", package_status}, {"file", package.string()}}}});
  }
  // The signature comes in as plain text, which lets a test offer one that doesn't fit the
  // package.
  Json manifest(const std::string& version, const std::string& signature) const {
    return {{"version", version},
            {"pub_date", "2025-01-02T03:04:05Z"},
            {"platforms", {{"linux-x86_64-tar", {{"url", server->url("/lumen.tar.gz")}, {"signature", signature}}}}}};
  }
  // Runs one pass; the journal holds its log lines and events in order.
  void pass() {
    // Each pass gets a new app, registered with the options as they are now, so a changed option
    // counts from the next pass on. A stored update still carries over from pass to pass, since
    // the slot is not part of the app.
    FakeApp app([&](const FakeApp::Event& event) {
      journal.add(fmt::format("event {} {}", event.name, event.payload.dump()));
    });
    register_updater(app, options, emit_changed_for_tests);
    check_updates(app);
  }
  // Keeps the updater's own log lines and the events, so that lines from elsewhere don't upset the
  // exact comparisons and counts in the tests.
  std::vector<std::string> updater_lines() const {
    std::vector<std::string> out;
    for (const auto& line : journal.lines()) {
      if (line.find("lumenscrivet") != std::string::npos || line.starts_with("event")) out.push_back(line);
    }
    return out;
  }
  // Asks the server and not the log, so a download that was tried and failed counts as well.
  bool package_requested() const {
    for (const auto& r : server->requests()) {
      if (r.path == "/lumen.tar.gz") return true;
    }
    return false;
  }

  static inline TempDir* dir = nullptr;
  static inline HttpsServer* server = nullptr;
  static inline Keys* key = nullptr;
  static inline Keys* other = nullptr;
  static inline fs::path package;
  UpdaterOptions options;
  Journal journal;
};

TEST_F(CheckUpdates, GenuinePackageIsStoredThenAnnounced) {
  // The signed comment names version 0.2.0, in agreement with the manifest.
  // BadSignaturesFailTheDownload shows the same kind of signature refused when it names 0.2.1.
  serve(manifest("0.2.0", sign(*key, package, "timestamp:1\tversion:0.2.0")));
  pass();
  // Comparing the whole list also fixes the order: the download is logged before the event goes
  // out, and the updater adds no other line.
  EXPECT_EQ(updater_lines(), (std::vector<std::string>{"INFO lumenscrivet_desktop::updater: update 0.2.0 downloaded",
                                                       R"(event changed ["update"])"}));
  // The version has to be read first, as taking the update empties the slot.
  EXPECT_EQ(pending_update_version(), "0.2.0");
  const auto pending = take_pending_update();
  EXPECT_EQ(pending->bytes, read_bytes(package));
  EXPECT_EQ(pending->update.target, "linux-x86_64-tar");
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The manifest is asked for first and the package second, each with its own Accept header.
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
}

TEST_F(CheckUpdates, AWaitingUpdateEndsThePassAtOnce) {
  serve(manifest("0.2.0", sign(*key, package, "timestamp:1")));
  pass();
  ASSERT_EQ(pending_update_version(), "0.2.0");
  // Drops the two requests of the first pass, so whatever is recorded from here on comes from the
  // second.
  server->clear_requests();
  const auto before = journal.lines().size();
  pass();
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(journal.lines().size(), before);
}

TEST_F(CheckUpdates, OfferedVersions) {
  struct Case {
    const char* offered;
    const char* stored;  // null: no update, nothing logged, no download
  };
  // The current version is 0.1.3. A lower version and a pre-release of the same one are no update,
  // but 0.1.3+1 is taken although semantic versioning ranks it equal to 0.1.3. A leading v is
  // dropped, so v0.2.0 is stored as 0.2.0.
  for (const Case& c : {Case{"0.1.3", nullptr}, Case{"0.1.3-beta", nullptr}, Case{"0.1.2", nullptr},
                        Case{"0.1.3+1", "0.1.3+1"}, Case{"v0.2.0", "0.2.0"}}) {
    // Without this, the 0.1.3+1 left waiting by its row would end the v0.2.0 pass before it asked
    // for anything.
    SetUp();
    serve(manifest(c.offered, sign(*key, package, "timestamp:1")));
    // The journal runs on through the rows, so a silent row shows as an unchanged count, not as an
    // empty list.
    const auto before = updater_lines().size();
    pass();
    EXPECT_EQ(pending_update_version(), c.stored ? std::optional<std::string>(c.stored) : std::nullopt) << c.offered;
    EXPECT_EQ(package_requested(), c.stored != nullptr) << c.offered;
    if (!c.stored) {
      EXPECT_EQ(updater_lines().size(), before) << c.offered;
    } else {
      EXPECT_TRUE(journal.contains(fmt::format("update {} downloaded", c.stored)));
    }
  }
}

TEST_F(CheckUpdates, BadSignaturesFailTheDownload) {
  struct Case {
    const char* name;
    std::string signature;
    const char* reason;
  };
  auto flipped = read_bytes(package);
  // Turns the leading p into P and keeps the length. The changed copy is signed with the right key
  // while the server sends the untouched package, so the signature is well formed but belongs to
  // other bytes.
  flipped[0] ^= 0x20;
  const fs::path flipped_file = dir->path() / "flipped.tar.gz";
  write_bytes(flipped_file, flipped);
  // Each signature is offered for version 0.2.0 with the same package. In the "other version" row
  // it does fit the bytes, and the refusal comes only from the version named in its comment.
  const std::vector<Case> cases = {
      {"flipped byte", sign(*key, flipped_file, "timestamp:1"), "does not verify"},
      {"another key", sign(*other, package, "timestamp:1"), "another key"},
      {"other version", sign(*key, package, "timestamp:1\tversion:0.2.1"), "names version 0.2.1"},
      {"legacy", sign(*key, package, "timestamp:1", true), "legacy"},
      {"not base64", "%%%", "base64"},
  };
  for (const auto& c : cases) {
    SetUp();
    serve(manifest("0.2.0", c.signature));
    pass();
    EXPECT_FALSE(pending_update_version()) << c.name;
    const auto lines = updater_lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    // Only the last line belongs to this row for certain, because the journal still holds the
    // lines of the rows before.
    EXPECT_TRUE(lines.back().starts_with("WARN lumenscrivet_desktop::updater: update download: ")) << lines.back();
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
    // This looks through the journal of the rows so far, so an event from an earlier row would
    // fail it too.
    EXPECT_FALSE(journal.contains("event changed")) << c.name;
  }
}

TEST_F(CheckUpdates, EndpointAnswersThatAreNoManifest) {
  const std::string signature = sign(*key, package, "timestamp:1");
  struct Case {
    const char* name;
    Json route;
    std::vector<std::string> lines;  // what the pass logs, as prefixes
  };
  // 204 means no update and logs nothing. The other rows end in a WARN line. A 404 and JSON that
  // doesn't match the manifest's form log an ERROR before it, while a body that is no JSON and a
  // manifest without a Linux package give the WARN alone.
  const std::vector<Case> cases = {
      {"204", {{"status", 204}}, {}},
      {"404",
       {{"status", 404}, {"body", "missing"}},
       {"ERROR lumenscrivet_updater: update endpoint did not respond with a successful status code",
        "WARN lumenscrivet_desktop::updater: update check: "}},
      {"non-JSON", {{"status", 200}, {"body", "<html>oops</html>"}}, {"WARN lumenscrivet_desktop::updater: update check: "}},
      {"no version",
       {{"status", 200}, {"body", R"({"url":"https://127.0.0.1/x","signature":"s"})"}},
       {"ERROR lumenscrivet_updater: failed to deserialize update response: missing field `version`",
        "WARN lumenscrivet_desktop::updater: update check: "}},
      {"bad pub_date",
       {{"status", 200}, {"body", R"({"version":"0.2.0","pub_date":"yesterday","url":"https://127.0.0.1/x","signature":"s"})"}},
       {"ERROR lumenscrivet_updater: failed to deserialize update response: ", "WARN lumenscrivet_desktop::updater: update check: "}},
      {"no Linux keys",
       {{"status", 200},
        {"body", Json{{"version", "0.2.0"},
                      {"platforms", {{"windows-x86_64", {{"url", "https://127.0.0.1/x"}, {"signature", signature}}}}}}
                     .dump()}},
       {"WARN lumenscrivet_desktop::updater: update check: the manifest offers no package for linux-x86_64-tar or linux-x86_64"}},
  };
  for (const auto& c : cases) {
    SetUp();
    server->set_routes({{"/latest-linux.json", c.route}});
    const auto before = updater_lines().size();
    pass();
    const auto all = updater_lines();
    // Cuts off the lines of earlier rows. At "no version" the rows before have left 0 + 2 + 1 = 3
    // lines and the pass brings the total to 5, so the last 2 are its own.
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // Must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name << ": " << (lines.empty() ? "" : lines.back());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << lines[i];
    EXPECT_FALSE(pending_update_version()) << c.name;
    EXPECT_FALSE(package_requested()) << c.name;
  }
}

TEST_F(CheckUpdates, DownloadStatusOutside2xxIsNamed) {
  // The manifest is good, so the check succeeds and the warning speaks of the download, not of the
  // check.
  serve(manifest("0.2.0", sign(*key, package, "timestamp:1")), 404);
  pass();
  EXPECT_EQ(updater_lines().back(),
            "WARN lumenscrivet_desktop::updater: update download: Download request failed with status: 404 Not Found");
  EXPECT_FALSE(pending_update_version());
  // The next pass checks and downloads again.
  serve(manifest("0.2.0", sign(*key, package, "timestamp:1")));
  // The failed download has left the slot empty, so this pass isn't cut short as it would be with
  // an update waiting.
  pass();
  EXPECT_EQ(pending_update_version(), "0.2.0");
}

TEST_F(CheckUpdates, AFailingAddressGivesWayToTheNext) {
  serve(manifest("0.2.0", sign(*key, package, "timestamp:1")));
  // The first address has no route. Its failure is logged as an error, yet the pass goes on to the
  // second address and stores the update.
  options.endpoints = {server->url("/gone.json"), server->url("/latest-linux.json")};
  pass();
  EXPECT_TRUE(journal.contains("ERROR lumenscrivet_updater: update endpoint did not respond with a successful status code"));
  EXPECT_EQ(pending_update_version(), "0.2.0");
}

TEST_F(CheckUpdates, BuildAndTransportFailures) {
  serve(manifest("0.2.0", sign(*key, package, "timestamp:1")));
  struct Case {
    const char* name;
    std::function<void(UpdaterOptions&)> change;
    const char* reason;
  };
  TempDir rogue;
  // A second certificate authority that did not issue the server's certificate, for the "untrusted
  // CA" row.
  make_ca(rogue.path(), "rogue");
  // A listener that never answers: the handshake stalls until the time-out.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind picks a free one, and getsockname reads it back for the address
  // below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string silent_url = fmt::format("https://127.0.0.1:{}/latest-linux.json", ntohs(address.sin_port));

  // The good manifest and package stay served throughout, so the changed option is what makes a
  // row fail. Resetting ca_file leaves the client without the test's own authority, and the
  // server's certificate is then refused.
  const std::vector<Case> cases = {
      {"no endpoint", [](UpdaterOptions& o) { o.endpoints.clear(); }, "no update endpoint"},
      {"http endpoint", [&](UpdaterOptions& o) { o.endpoints = {"http://127.0.0.1:1/latest-linux.json"}; }, "does not use https"},
      {"no key", [](UpdaterOptions& o) { o.pubkey.clear(); }, "public key"},
      {"untrusted CA", [&](UpdaterOptions& o) { o.manifest_http.ca_file = rogue.path() / "rogue.pem"; }, "failed to check for updates"},
      {"system trust store", [&](UpdaterOptions& o) { o.manifest_http.ca_file.reset(); }, "failed to check for updates"},
      {"silent server",
       [&](UpdaterOptions& o) {
         o.endpoints = {silent_url};
         // Keeps the wait short: this row ends only when the time runs out.
         o.manifest_http.total_timeout = std::chrono::milliseconds(500);
       },
       "failed to check for updates"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The options must be fresh before each change, or the http endpoint of the second row would
    // still be set in the "no key" row.
    c.change(options);
    pass();
    EXPECT_TRUE(journal.contains(c.reason)) << c.name;
    EXPECT_TRUE(updater_lines().back().starts_with("WARN lumenscrivet_desktop::updater: update check: ")) << c.name;
    EXPECT_FALSE(pending_update_version()) << c.name;
  }
  ::close(silent);
}

}  // namespace
}  // namespace lumen::updater
