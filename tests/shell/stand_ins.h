// What a user or another program may leave where the shell keeps a file of its own: a FIFO (which
// would hold an open or a read for ever), a link to a device (which would be read for ever) and a
// folder. A fault met with one of them hangs a test rather than failing it: the test's time-out
// reports that.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace lumen::shell::test {

struct StandIn {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

inline const StandIn kStandIns[] = {
    {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link-to-dev-zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
};

}  // namespace lumen::shell::test
