/*
 * Checks how the program's folders are worked out from environment variables and the path of the
 * program file. The tests pass in a made-up environment, so the results don't depend on the
 * machine; only the last one asks the real system.
 */
#include "shell/folders.h"

#include <gtest/gtest.h>

#include <map>

namespace lumen::shell {
namespace {

// Turns a map into a lookup that owns its values. An absent name gives nullopt while a name set to
// "" gives an empty string, so tests can tell the two apart. std::less<> lets find take the
// string_view directly.
EnvLookup env_of(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(Folders, XdgVariablesWinOverHome) {
  const Folders f = linux_folders("app.id",
                                  env_of({{"HOME", "/home/u"},
                                          {"XDG_DATA_HOME", "/d"},
                                          {"XDG_STATE_HOME", "/s"},
                                          {"XDG_CACHE_HOME", "/c"}}),
                                  std::filesystem::path("/opt/prog/lumenscrivet"));
  EXPECT_EQ(f.app_data, std::filesystem::path("/d/app.id"));
  EXPECT_EQ(f.app_config, f.app_data);
  EXPECT_EQ(f.app_log, std::filesystem::path("/s/app.id/logs"));
  EXPECT_EQ(f.app_cache, std::filesystem::path("/c/app.id"));
  // The resource folder is the one holding the program file.
  EXPECT_EQ(f.resource, std::filesystem::path("/opt/prog"));
}

// A relative path, an empty value and an unset variable all fall back to the default under HOME.
TEST(Folders, DefaultsUnderHomeAndRelativeXdgIgnored) {
  const Folders f = linux_folders(
      "app.id", env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_STATE_HOME", ""}}), std::nullopt);
  EXPECT_EQ(f.app_data, std::filesystem::path("/home/u/.local/share/app.id"));
  EXPECT_EQ(f.app_log, std::filesystem::path("/home/u/.local/state/app.id/logs"));
  EXPECT_EQ(f.app_cache, std::filesystem::path("/home/u/.cache/app.id"));
  EXPECT_FALSE(f.resource);
}

TEST(Folders, NoHomeMeansNoFolder) {
  // A relative HOME counts as none, while the resource folder needs only the program path.
  const Folders f = linux_folders("app.id", env_of({{"HOME", "relative"}}), std::filesystem::path("/p/x"));
  EXPECT_FALSE(f.app_data);
  EXPECT_FALSE(f.app_config);
  EXPECT_FALSE(f.app_log);
  EXPECT_EQ(f.resource, std::filesystem::path("/p"));
}

TEST(Folders, RunningProgramFileIsThisTest) {
  auto file = running_program_file();
  ASSERT_TRUE(file);
  // This is the name of the test binary, so renaming that target means changing it here.
  EXPECT_EQ(file->filename(), "shell_tests");
}

}  // namespace
}  // namespace lumen::shell
