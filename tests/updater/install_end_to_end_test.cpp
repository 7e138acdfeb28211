// Restart and install-at-exit end to end: a throwaway copy of a small program folder, a package of
// its next version served over loopback HTTPS, and the program run as a separate process.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/updater/test_support.h"

namespace lumen::updater {
namespace {
using namespace testing;
using shell::Json;

constexpr const char* kProgram = "updater_test_program";
// make_program_folder writes none of these names, so a package built with it cannot bring them;
// finding them after an install shows that they were carried over.
constexpr const char* kModelFiles[] = {"features.json", "meta.json", "vocab.json",
                                       "encoder.onnx",  "pred.onnx", "joint.onnx"};

// The server and the signing keys are made once for the suite, while each test gets its own
// program folder and serves its own package.
class InstallEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite = new TempDir;
    server = new HttpsServer(suite->path());
    keys = new Keys(make_keys(suite->path(), "release"));
  }
  static void TearDownTestSuite() {
    delete keys;
    delete server;
    // The folder goes last because the server and the keys were made inside it.
    delete suite;
  }

  void SetUp() override {
    // probe/opt/lumen/program/updater_test_program: the probe folder is the program file's fourth ancestor.
    probe = tmp.path() / "probe";
    install_root = probe / "opt" / "lumen";
    program_dir = install_root / "program";
    make_program_folder(program_dir, "0.1.3");
    // The user's speech model, which no package brings.
    fs::create_directories(program_dir / "models" / "eng1");
    // Each file holds its own name, such as "user's vocab.json", so a lost, replaced or swapped
    // file shows up in expect_users_model_kept.
    for (const auto& name : kModelFiles) write_text(program_dir / "models" / "eng1" / name, std::string("user's ") + name);
  }

  void expect_users_model_kept() const {
    for (const auto& name : kModelFiles) {
      const auto bytes = read_bytes(program_dir / "models" / "eng1" / name);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("user's ") + name);
    }
  }

  // The version goes into both version.txt and model.bin, so a test can tell from the content
  // which version's files are in place.
  static void make_program_folder(const fs::path& dir, const std::string& version) {
    fs::create_directories(dir / "models");
    // Without an overwrite option this throws when the target exists, so `dir` must not already
    // hold a program.
    fs::copy_file(LUMEN_TEST_PROGRAM, dir / kProgram);
    write_text(dir / "version.txt", version + "\n");
    write_text(dir / "models" / "model.bin", "weights of " + version);
  }

  // Serves `bytes` as the 0.2.0 package, signed as minisign signs it.
  void serve_package(const std::vector<std::uint8_t>& bytes) {
    const fs::path file = tmp.path() / "lumen-0.2.0.tar.gz";
    write_bytes(file, bytes);
    // The signature is made over the file just written, so whatever bytes a test passes in, even a
    // cut archive, carry a matching signature.
    const std::string signature = sign(*keys, file, "timestamp:1\tversion:0.2.0");
    const Json manifest = {{"version", "0.2.0"},
                           {"pub_date", "2025-06-01T00:00:00Z"},
                           {"platforms", {{"linux-x86_64-tar", {{"url", server->url("/lumen.tar.gz")}, {"signature", signature}}}}}};
    server->set_routes({{"/latest-linux.json", {{"status", 200}, {"body", manifest.dump()}}},
                        {"/lumen.tar.gz", {{"status", 200}, {"file", file.string()}}}});
  }
  std::vector<std::uint8_t> new_version_package() {
    const fs::path fresh = tmp.path() / "build" / "program";
    make_program_folder(fresh, "0.2.0");
    return tar_gz(fresh);
  }

  // Runs the installed program through a command line of mode, manifest address, public key and CA
  // file. `prefix` is put in front unquoted and must end with a space; `mode` is unquoted too and
  // must be a plain word.
  CommandResult start(const std::string& mode, const std::string& prefix = "") {
    return run(prefix + quote((program_dir / kProgram).string()) + " " + mode + " " +
               quote(server->url("/latest-linux.json")) + " " + quote(keys->pubkey) + " " +
               quote(server->ca_file().string()));
  }
  // Tests expect the single name "program" here, which shows that an install left no working
  // folder or old copy next to it. Directory order is unspecified, so a comparison with several
  // names would need sorting first.
  std::vector<std::string> beside_program() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install_root)) names.push_back(e.path().filename().string());
    return names;
  }

  static inline TempDir* suite = nullptr;
  static inline HttpsServer* server = nullptr;
  static inline Keys* keys = nullptr;
  TempDir tmp;
  fs::path probe;
  fs::path install_root;
  fs::path program_dir;
};

TEST_F(InstallEndToEnd, RestartRunsTheNewVersion) {
  serve_package(new_version_package());
  const auto result = start("restart");
  EXPECT_EQ(result.status, 0) << result.output;
  const auto downloaded = result.output.find("update 0.2.0 downloaded");
  const auto announced = result.output.find(R"(event changed ["update"])");
  const auto old_run = result.output.find("running 0.1.3");
  const auto ended = result.output.find("asked to end the program, with 0.1.3 in place");
  const auto new_run = result.output.find("running 0.2.0");
  // Only this position needs its own check for npos. As npos is the largest value, the chain of
  // comparisons below fails if one of the earlier texts is absent: `ended` must be less than a
  // real position, `announced` less than `ended`, and so on.
  ASSERT_NE(new_run, std::string::npos) << result.output;
  EXPECT_LT(old_run, downloaded) << result.output;
  EXPECT_LT(downloaded, announced) << result.output;
  EXPECT_LT(announced, ended) << result.output;
  EXPECT_LT(ended, new_run) << result.output;
  EXPECT_EQ(result.output.find("still running"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("nothing waiting"), std::string::npos) << result.output;
  EXPECT_EQ(beside_program(), std::vector<std::string>{"program"});
  // The package's own model file must be the new one while the user's model beside it stays, so
  // the models folder has to be merged, not kept or replaced as a whole.
  const auto model = read_bytes(program_dir / "models" / "model.bin");
  EXPECT_EQ(std::string(model.begin(), model.end()), "weights of 0.2.0");
  expect_users_model_kept();
}

TEST_F(InstallEndToEnd, ExitInstallsAndTheNextStartRunsTheNewVersion) {
  serve_package(new_version_package());
  const auto result = start("exit");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("update 0.2.0 installed on quit"), std::string::npos) << result.output;
  // Installing on exit starts nothing by itself, so a second run is needed to see which version is
  // now in place.
  EXPECT_NE(start("show").output.find("running 0.2.0"), std::string::npos);
  EXPECT_EQ(beside_program(), std::vector<std::string>{"program"});
  expect_users_model_kept();
}

TEST_F(InstallEndToEnd, AnUnwritableFolderLeavesTheUpdateWaiting) {
  serve_package(new_version_package());
  std::string prefix;
  if (::geteuid() == 0) {
    // Root writes anywhere; run as an unprivileged user instead.
    prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  } else {
    // Write permission is taken from the probe folder alone. The program folder below it stays
    // writable, so it is the probe that makes the update wait, and the program can still be read
    // and run.
    fs::permissions(probe, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  const auto result = start("exit", prefix);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("update 0.2.0 waits: the app's folder isn't writable"), std::string::npos)
      << result.output;
  EXPECT_NE(start("show").output.find("running 0.1.3"), std::string::npos);
  // Entries of a folder cannot be deleted without write permission on it, so the owner's is put
  // back before `tmp` is removed. The checks above are EXPECTs, which carry on after a failure, so
  // this line is still reached.
  fs::permissions(probe, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(InstallEndToEnd, ABadPackageLogsTheErrorAndTheOldProgramStillStarts) {
  auto package = new_version_package();
  package.resize(package.size() * 2 / 3);  // signed as it is, but no complete archive
  // The cut has to come before this call, which signs what it is given: the signature then
  // verifies and the failure comes from unpacking.
  serve_package(package);
  const auto result = start("exit");
  EXPECT_EQ(result.status, 0) << result.output;
  // The wording matters: "the package is" belongs to a damaged archive, whereas a bad signature is
  // logged as "the package's signature does not verify".
  EXPECT_NE(result.output.find("update install on quit: 0.2.0 is not installed: the package is"), std::string::npos)
      << result.output;
  EXPECT_NE(start("show").output.find("running 0.1.3"), std::string::npos);
  EXPECT_EQ(beside_program(), std::vector<std::string>{"program"});
}

// A new version whose program cannot start here is not installed: Restart starts the old version
// again, which is told that 0.2.0 could not be installed.
TEST_F(InstallEndToEnd, RestartWithAProgramThatCannotStartHereRunsTheOldVersionAgain) {
  // Two ways to fail: the first text has no executable format, so the system refuses to run it;
  // the second is a valid script that starts and ends with status 1.
  for (const char* program : {"plain text marked executable\n", "#!/bin/sh\nexit 1\n"}) {
    // Each round starts without the data the round before left behind, so the failure reported
    // below belongs to this round. Removing a folder that does not exist is no error.
    fs::remove_all(probe / "data");
    const fs::path fresh = tmp.path() / "broken";
    // The second round would otherwise find the first round's program here, and copying over it
    // throws.
    fs::remove_all(fresh);
    make_program_folder(fresh, "0.2.0");
    write_text(fresh / kProgram, program);
    // The file is made executable so that the refusal comes from its content and not from a
    // missing permission.
    fs::permissions(fresh / kProgram, fs::perms::owner_all);
    serve_package(tar_gz(fresh));
    const auto result = start("restart");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("update install: 0.2.0 is not installed: the new program"), std::string::npos)
        << result.output;
    const auto again = result.output.find("update 0.2.0 not installed, starting the running version again");
    // The search text spans a line break, so the notice must directly follow the start line. That
    // picks out the restarted run and not the first one, which also prints "running 0.1.3".
    const auto told = result.output.find("running 0.1.3\nnot installed last time: 0.2.0");
    ASSERT_NE(told, std::string::npos) << result.output;
    EXPECT_LT(again, told) << result.output;
    EXPECT_EQ(beside_program(), std::vector<std::string>{"program"});
    expect_users_model_kept();
  }
}

// A signal that comes after Restart, once the loop has ended, is the session asking the program to
// end: the install is finished, and nothing is started.
TEST_F(InstallEndToEnd, ASignalAfterRestartInstallsAndStartsNothing) {
  serve_package(new_version_package());
  const auto result = start("restart-then-term");
  EXPECT_NE(result.output.find("update 0.2.0 installed; nothing is started again: the program was asked to end"),
            std::string::npos)
      << result.output;
  // The new version must not appear in this run, yet the separate start below must show it:
  // together they prove that the install was finished and nothing was launched.
  EXPECT_EQ(result.output.find("running 0.2.0"), std::string::npos) << result.output;
  EXPECT_NE(start("show").output.find("running 0.2.0"), std::string::npos);
  EXPECT_EQ(beside_program(), std::vector<std::string>{"program"});
  expect_users_model_kept();
}

}  // namespace
}  // namespace lumen::updater
