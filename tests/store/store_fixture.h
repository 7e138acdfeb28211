// What the store's tests share: whole-file reads and writes, and a store over a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/store/store.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop::store_test {

// Binary mode keeps \r\n and other bytes as they are. A file that cannot be opened reads as an
// empty string, the same as an empty file.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces any earlier content; the parent folder must already exist.
inline void put(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = Store::create(dir.path(), dir.path() / "recordings");
    // A fatal failure here keeps the test body from running with a null store.
    ASSERT_TRUE(created.ok());
    store = created.value();
  }
  std::filesystem::path file(std::string_view id) const {
    return store->scripts_dir / (std::string(id) + ".json");
  }

  // Declared before the store, so it is destroyed after it.
  lumen::testing::TempDir dir;
  std::shared_ptr<const Store> store;
};

}  // namespace lumen::desktop::store_test
