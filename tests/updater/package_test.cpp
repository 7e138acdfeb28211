#include "desktop/updater/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "tests/updater/test_support.h"

namespace lumen::updater {
namespace {
using namespace testing;

struct Entry {
  std::string path;
  mode_t type = AE_IFREG;
  std::string data;       // file contents
  std::string link;       // symlink target
  std::string hardlink;   // hard-link target
  mode_t perm = 0644;
};

Entry file(std::string path, std::string data, mode_t perm = 0644) {
  Entry e;
  e.path = std::move(path);
  e.data = std::move(data);
  e.perm = perm;
  return e;
}
Entry folder(std::string path, mode_t perm = 0755) {
  Entry e;
  e.path = std::move(path);
  e.type = AE_IFDIR;
  e.perm = perm;
  return e;
}
Entry symlink(std::string path, std::string target) {
  Entry e;
  e.path = std::move(path);
  e.type = AE_IFLNK;
  e.link = std::move(target);
  return e;
}
Entry hardlink(std::string path, std::string target) {
  Entry e;
  e.path = std::move(path);
  e.hardlink = std::move(target);
  return e;
}
Entry special(std::string path, mode_t type) {
  Entry e;
  e.path = std::move(path);
  e.type = type;
  return e;
}

// A tar written entry by entry, so the test can make what tar itself would not.
std::vector<std::uint8_t> make_archive(const std::vector<Entry>& entries, bool gzip = true) {
  std::vector<std::uint8_t> out(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

std::string read_text(const fs::path& path) {
  const auto bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// Everything under `dir`, as paths relative to it, sorted.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() / "opt";
    program_dir = root / "lumen";
    fs::create_directories(program_dir / "models");
    write_text(program_dir / "app", "old program");
    fs::permissions(program_dir / "app", fs::perms::owner_all);
    write_text(program_dir / "models" / "m.onnx", "old model");
  }
  TempDir tmp;
  fs::path root;
  fs::path program_dir;
};

TEST_F(Package, SwapsTheWholeFolderIn) {
  const auto package = make_archive({folder("./"), file("./app", "new program", 0755), file("./lib/libx.so.1", "lib"),
                                     symlink("./lib/libx.so", "libx.so.1"), hardlink("./lib/hard", "./lib/libx.so.1"),
                                     file("models/m.onnx", "new model", 0600)});
  const auto installed = install_package(package, program_dir / "app");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_text(program_dir / "app"), "new program");
  EXPECT_EQ(read_text(program_dir / "lib" / "libx.so"), "lib");
  EXPECT_EQ(read_text(program_dir / "lib" / "hard"), "lib");
  EXPECT_EQ(read_text(program_dir / "models" / "m.onnx"), "new model");
  EXPECT_EQ(fs::status(program_dir / "app").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  // Nothing is left beside the program folder.
  EXPECT_EQ(listing(root), (std::vector<std::string>{"lumen", "lumen/app", "lumen/lib", "lumen/lib/hard",
                                                     "lumen/lib/libx.so", "lumen/lib/libx.so.1", "lumen/models",
                                                     "lumen/models/m.onnx"}));
}

TEST_F(Package, RefusesUnsafeOrBrokenPackagesAndKeepsTheOldFolder) {
  const fs::path outside = tmp.path() / "outside";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    const char* message;
  };
  const Entry app = file("app", "new", 0755);
  const std::vector<Case> cases = {
      {"absolute path", make_archive({app, file(outside.string(), "x")}), "absolute path"},
      {"dot-dot", make_archive({app, file("models/../../outside", "x")}), "leaves its folder"},
      {"link out", make_archive({app, symlink("evil", "../outside")}), "leads outside"},
      {"absolute link", make_archive({app, symlink("evil", "/etc/passwd")}), "leads outside"},
      // Each link is harmless alone; together the first leads to the parent of the folder.
      {"link chain", make_archive({app, symlink("a", "x/.."), symlink("x", ".")}), "leads outside"},
      {"write through link", make_archive({app, symlink("d", "."), file("d/y", "x")}), "folder"},
      {"hard link out", make_archive({app, hardlink("h", "../outside")}), "leaves its folder"},
      {"device", make_archive({app, special("null", AE_IFCHR)}), "device or special file"},
      {"fifo", make_archive({app, special("pipe", AE_IFIFO)}), "device or special file"},
      {"twice", make_archive({app, file("app", "again")}), "twice"},
      {"no program", make_archive({file("other", "x", 0755)}), "no program file app"},
      {"program not executable", make_archive({file("app", "x")}), "no program file app"},
      {"plain tar", make_archive({app}, false), "not gzip-compressed"},
      {"garbage", std::vector<std::uint8_t>(100, 'x'), "gzip-compressed tar"},
      {"empty", {}, "gzip-compressed tar"},
  };
  write_text(outside, "outside");
  for (const auto& c : cases) {
    const auto installed = install_package(c.package, program_dir / "app");
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().message.find(c.message), std::string::npos) << c.name << ": " << installed.error().message;
    EXPECT_EQ(read_text(program_dir / "app"), "old program") << c.name;
    EXPECT_EQ(read_text(outside), "outside") << c.name;
    EXPECT_EQ(listing(root), (std::vector<std::string>{"lumen", "lumen/app", "lumen/models", "lumen/models/m.onnx"}))
        << c.name;
  }
}

TEST_F(Package, TruncatedPackageLeavesNothingBehind) {
  auto package = tar_gz(program_dir);
  fs::remove(program_dir.string() + ".tar.gz");
  package.resize(package.size() / 2);
  EXPECT_FALSE(install_package(package, program_dir / "app"));
  EXPECT_EQ(listing(root), (std::vector<std::string>{"lumen", "lumen/app", "lumen/models", "lumen/models/m.onnx"}));
}

// The speech model is the user's to put into models/: an update keeps what its package does not
// bring, and a model folder it does bring replaces the old one whole.
TEST_F(Package, KeepsTheUsersModelsThatThePackageDoesNotBring) {
  const std::vector<std::string> model_files = {"features.json", "meta.json", "vocab.json",
                                                "encoder.onnx",  "pred.onnx", "joint.onnx"};
  const fs::path elsewhere = tmp.path() / "shared-model";
  struct Case {
    const char* name;
    std::vector<Entry> models;  // what the package brings besides its program
    bool eng1_kept;
    std::vector<std::string> listed;  // models/ afterwards
  };
  const std::vector<Case> cases = {
      {"no models folder", {}, true,
       {"eng1", "eng1/encoder.onnx", "eng1/features.json", "eng1/joint.onnx", "eng1/meta.json", "eng1/pred.onnx",
        "eng1/vocab.json", "linked", "m.onnx"}},
      {"an empty models folder", {folder("models")}, true,
       {"eng1", "eng1/encoder.onnx", "eng1/features.json", "eng1/joint.onnx", "eng1/meta.json", "eng1/pred.onnx",
        "eng1/vocab.json", "linked", "m.onnx"}},
      {"a model of its own", {folder("models"), file("models/eng1/meta.json", "packaged")}, false,
       {"eng1", "eng1/meta.json", "linked", "m.onnx"}},
      {"another model", {file("models/eng2/meta.json", "packaged")}, true,
       {"eng1", "eng1/encoder.onnx", "eng1/features.json", "eng1/joint.onnx", "eng1/meta.json", "eng1/pred.onnx",
        "eng1/vocab.json", "eng2", "eng2/meta.json", "linked", "m.onnx"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(program_dir);
    SetUp();
    fs::create_directories(program_dir / "models" / "eng1");
    for (const auto& name : model_files) write_text(program_dir / "models" / "eng1" / name, "user's " + name);
    fs::create_directory_symlink(elsewhere, program_dir / "models" / "linked");
    std::vector<Entry> entries = {file("app", "new program", 0755)};
    entries.insert(entries.end(), c.models.begin(), c.models.end());

    const auto installed = install_package(make_archive(entries), program_dir / "app");
    ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
    EXPECT_EQ(read_text(program_dir / "app"), "new program") << c.name;
    EXPECT_EQ(listing(program_dir / "models"), c.listed) << c.name;
    EXPECT_EQ(read_text(program_dir / "models" / "m.onnx"), "old model") << c.name;
    EXPECT_EQ(fs::read_symlink(program_dir / "models" / "linked"), elsewhere) << c.name;
    if (c.eng1_kept) {
      for (const auto& name : model_files) {
        EXPECT_EQ(read_text(program_dir / "models" / "eng1" / name), "user's " + name) << c.name;
      }
    } else {
      EXPECT_EQ(read_text(program_dir / "models" / "eng1" / "meta.json"), "packaged") << c.name;
    }
    EXPECT_EQ(listing(root).size(), listing(program_dir).size() + 1) << c.name << ": something left beside";
  }
}

TEST_F(Package, AFailedInstallLeavesTheUsersModelsAsTheyWere) {
  fs::create_directories(program_dir / "models" / "eng1");
  write_text(program_dir / "models" / "eng1" / "encoder.onnx", "user's encoder");
  const auto before = listing(root);
  // The first is refused after the model was carried into the new folder; the second cannot take
  // the model at all.
  for (const auto& package : {make_archive({file("app", "new", 0644)}),
                              make_archive({file("app", "new", 0755), file("models", "not a folder")})}) {
    EXPECT_FALSE(install_package(package, program_dir / "app"));
    EXPECT_EQ(listing(root), before);
    EXPECT_EQ(read_text(program_dir / "models" / "eng1" / "encoder.onnx"), "user's encoder");
    EXPECT_EQ(fs::hard_link_count(program_dir / "models" / "eng1" / "encoder.onnx"), 1u);
  }
}

}  // namespace
}  // namespace lumen::updater
