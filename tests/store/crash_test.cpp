// A process that is killed while it saves scripts must leave every script file whole: its old
// content or a new one, never an empty or half-written file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "desktop/store/scripts.h"
#include "tests/support/printers.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;

constexpr int kScripts = 6;
constexpr int kRounds = 200;

// Large enough that a write takes many system calls' worth of time, and of a length that depends on
// the version so that a mix of two versions cannot pass for one.
std::string body_for(long version) {
  std::string body;
  const std::string piece = "line " + std::to_string(version) + " \xE2\x80\x94 \"quoted\"\n";
  const std::size_t length = 40'000 + static_cast<std::size_t>(version % 997) * 13;
  while (body.size() < length) body += piece;
  return body;
}

[[noreturn]] void save_forever(const Store& store, const std::vector<std::string>& ids, long first_version) {
  for (long version = first_version;; ++version) {
    const std::string& id = ids[static_cast<std::size_t>(version) % ids.size()];
    if (!save_script_file(store, id, std::to_string(version), body_for(version)).ok()) ::_exit(3);
  }
}

TEST(CrashSafety, KilledWhileSavingEveryScriptFileHoldsAWholeVersion) {
  lumen::testing::TempDir dir;
  auto created = Store::create(dir.path(), dir.path() / "recordings");
  ASSERT_TRUE(created.ok());
  const Store& store = *created.value();

  std::vector<std::string> ids;
  std::map<std::string, long> version_of;
  for (int k = 0; k < kScripts; ++k) {
    auto view = create_script_file(store);
    ASSERT_TRUE(view.ok());
    ASSERT_TRUE(save_script_file(store, view.value().id, "0", body_for(0)).ok());
    ids.push_back(view.value().id);
    version_of[view.value().id] = 0;
  }

  std::mt19937 random(20261219);
  std::uniform_int_distribution<int> delay_us(0, 12'000);
  long next_version = 1;
  int changed_files = 0;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(store, ids, next_version);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;
    next_version += 1'000'000;  // the next child's versions are all new

    for (const auto& entry : fs::directory_iterator(store.scripts_dir)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      auto parsed = parse_script_file(bytes);
      ASSERT_TRUE(std::holds_alternative<Script>(parsed))
          << "round " << round << ", " << entry.path() << ": " << std::get<JsonError>(parsed).display();
      const Script& script = std::get<Script>(parsed);
      ASSERT_TRUE(version_of.contains(script.id)) << script.id;
      const long version = std::stol(script.title);
      EXPECT_EQ(script.body, body_for(version)) << "round " << round << ", " << script.id;
      EXPECT_GE(version, version_of[script.id]) << "round " << round << ": an older version came back";
      if (version != version_of[script.id]) ++changed_files;
      version_of[script.id] = version;
    }
    auto listed = list_scripts(store);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), static_cast<std::size_t>(kScripts)) << "round " << round;
  }
  // The children did save: the test saw new versions, not only the first ones. (How many depends on
  // how fast the disk flushes, so only their presence is required.)
  EXPECT_GT(changed_files, 0);
  std::printf("%d new versions seen over %d kills\n", changed_files, kRounds);
}

}  // namespace
}  // namespace lumen::desktop
