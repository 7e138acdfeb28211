/*
 * Builds tar archives in memory, hands them to install_package against a small program folder in a
 * temporary directory, and judges the outcome by what is then on disk. Entry and its builder
 * functions describe the contents, make_archive serialises them, and the Package fixture lays out
 * an old program with a models folder. Refusals are recognised by a fragment of the error message
 * and by an unchanged listing of the parent folder, where leftover work folders would show. Loops
 * over successful installs rebuild the fixture by hand, while loops over refusals rely on the
 * folder staying as it was.
 */
#include "desktop/updater/package.h"
#include "desktop/updater/program_check.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "tests/updater/test_support.h"

namespace lumen::updater {
namespace {
using namespace testing;

struct Entry {
  std::string path;
  // AE_IFREG also serves hard links, which differ from a plain file here just by having hardlink
  // set.
  mode_t type = AE_IFREG;
  std::string data;       // file contents
  std::string link;       // symlink target
  std::string hardlink;   // hard-link target
  mode_t perm = 0644;
};

// The default mode has no execute bit, so an entry meant to be accepted as the program must be
// given 0755.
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
  // The finished archive has to fit in this 1 MiB: archive_write_open_memory writes into the
  // buffer it is given and does not grow it.
  std::vector<std::uint8_t> out(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  // Without the filter the result is a bare tar, which the "plain tar" case needs.
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    // A character device entry carries a device number; the other types used here, a FIFO
    // included, have none.
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    // Tar stores the size in the header ahead of the data, so it must be set before
    // archive_write_header. For links and folders data is empty and the size is 0.
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing flushes the gzip stream and the end of the archive, so `used` is final from here on
  // and the buffer can be cut to it.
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
  // The iterator does not descend into symlinked folders, so a link shows up as a single name
  // whatever it points at. Its order is unspecified, hence the sort before comparing.
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Passed to install_package as the version being installed. The answer echoed by kNewProgram must
// carry the same number, or the start check refuses it as in the "another version" case below.
constexpr const char* kVersion = "0.2.0";
// A program file that starts here and answers --version as the program does.
const std::string kNewProgram = "#!/bin/sh\n# new program\necho 'Lumenscrivet 0.2.0'\n";

// The program folder sits one level down, in opt/lumen, so that listing(root) shows anything an
// install leaves beside it, while files directly under tmp stay out of that listing.
class Package : public ::testing::Test {
 protected:
  // Some tests call this again after removing program_dir, so it must work when root already
  // exists; create_directories accepts that.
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

// Names with and without a leading "./" must land in the same tree, and lib/ and models/ have no
// folder entries of their own, so the install has to create those parents itself.
TEST_F(Package, SwapsTheWholeFolderIn) {
  const auto package = make_archive({folder("./"), file("./app", kNewProgram, 0755), file("./lib/libx.so.1", "lib"),
                                     symlink("./lib/libx.so", "libx.so.1"), hardlink("./lib/hard", "./lib/libx.so.1"),
                                     file("models/m.onnx", "new model", 0600)});
  const auto installed = install_package(package, program_dir / "app", kVersion);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_text(program_dir / "app"), kNewProgram);
  // Reading through the link proves that its relative target still resolves after the folder has
  // been moved into place.
  EXPECT_EQ(read_text(program_dir / "lib" / "libx.so"), "lib");
  EXPECT_EQ(read_text(program_dir / "lib" / "hard"), "lib");
  EXPECT_EQ(read_text(program_dir / "models" / "m.onnx"), "new model");
  // The old program had mode 0700, so 0755 can come just from the package. The mask drops the
  // set-id and sticky bits from the comparison.
  EXPECT_EQ(fs::status(program_dir / "app").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  // Nothing is left beside the program folder.
  EXPECT_EQ(listing(root), (std::vector<std::string>{"lumen", "lumen/app", "lumen/lib", "lumen/lib/hard",
                                                     "lumen/lib/libx.so", "lumen/lib/libx.so.1", "lumen/models",
                                                     "lumen/models/m.onnx"}));
}

// Covers entries that would write or point outside the folder, file types a program folder may not
// hold, a missing or non-executable program, and input that is not a gzip-compressed tar.
TEST_F(Package, RefusesUnsafeOrBrokenPackagesAndKeepsTheOldFolder) {
  const fs::path outside = tmp.path() / "outside";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    const char* message;
  };
  // A well-formed program entry goes along in the path, link and file-type cases, so that a
  // missing program is not the reason for refusal. Its text "new" could not start either, which is
  // why the message is checked and not just the failure.
  const Entry app = file("app", "new", 0755);
  // The targets differ in where an escape would show. The absolute path names tmp/outside, whose
  // text is compared below. "models/../../outside" climbs one level above the unpacked folder, so
  // if that folder lies in opt/ the file would appear in listing(root). In the link chain, x/..
  // looks like the folder itself when shortened as text, but x leads to ".", so following it ends
  // in the parent.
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
  // Nothing is reset between cases: a refusal must leave the folder fit for the next one.
  for (const auto& c : cases) {
    const auto installed = install_package(c.package, program_dir / "app", kVersion);
    // Stops the test at once, because an accepted package would have replaced the folder that the
    // later cases compare with.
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
  // The archive file beside the program folder would otherwise count as a leftover in the listing
  // below.
  fs::remove(program_dir.string() + ".tar.gz");
  package.resize(package.size() / 2);
  // Half of the bytes still begin with a valid gzip header, so the failure comes from the stream
  // ending early and not from an unrecognised format.
  EXPECT_FALSE(install_package(package, program_dir / "app", kVersion));
  EXPECT_EQ(listing(root), (std::vector<std::string>{"lumen", "lumen/app", "lumen/models", "lumen/models/m.onnx"}));
}

// The speech model is the user's to put into models/: an update keeps what its package does not
// bring, and a model folder it does bring replaces the old one whole.
TEST_F(Package, KeepsTheUsersModelsThatThePackageDoesNotBring) {
  const std::vector<std::string> model_files = {"features.json", "meta.json", "vocab.json",
                                                "encoder.onnx",  "pred.onnx", "joint.onnx"};
  // This folder is never created, so models/linked dangles. An install that followed the link
  // instead of carrying it over as a link would fail or lose it.
  const fs::path elsewhere = tmp.path() / "shared-model";
  struct Case {
    const char* name;
    std::vector<Entry> models;  // what the package brings besides its program
    bool eng1_kept;
    std::vector<std::string> listed;  // models/ afterwards
  };
  // What is kept or replaced is decided per entry directly under models/. When the package brings
  // eng1/meta.json alone, the user's other five files in eng1 go too, while linked and m.onnx
  // stay. Bringing eng2 leaves eng1 untouched.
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
    // The previous case installed a new program, so the old folder is rebuilt first. remove_all
    // deletes the link itself and does not go through it.
    fs::remove_all(program_dir);
    SetUp();
    fs::create_directories(program_dir / "models" / "eng1");
    for (const auto& name : model_files) write_text(program_dir / "models" / "eng1" / name, "user's " + name);
    fs::create_directory_symlink(elsewhere, program_dir / "models" / "linked");
    std::vector<Entry> entries = {file("app", kNewProgram, 0755)};
    entries.insert(entries.end(), c.models.begin(), c.models.end());

    const auto installed = install_package(make_archive(entries), program_dir / "app", kVersion);
    ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
    EXPECT_EQ(read_text(program_dir / "app"), kNewProgram) << c.name;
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
    // listing(root) names the program folder itself plus everything in it, hence the one extra. In
    // the first case that is app, models and 9 names below it, 11 in all, against 12 from root.
    EXPECT_EQ(listing(root).size(), listing(program_dir).size() + 1) << c.name << ": something left beside";
  }
}

// Both packages run against the same folder with no reset, so the second also depends on the first
// having put everything back.
TEST_F(Package, AFailedInstallLeavesTheUsersModelsAsTheyWere) {
  fs::create_directories(program_dir / "models" / "eng1");
  write_text(program_dir / "models" / "eng1" / "encoder.onnx", "user's encoder");
  const auto before = listing(root);
  // The first is refused after the model was carried into the new folder; the second cannot take
  // the model at all.
  for (const auto& package : {make_archive({file("app", "new", 0644)}),
                              make_archive({file("app", "new", 0755), file("models", "not a folder")})}) {
    EXPECT_FALSE(install_package(package, program_dir / "app", kVersion));
    EXPECT_EQ(listing(root), before);
    EXPECT_EQ(read_text(program_dir / "models" / "eng1" / "encoder.onnx"), "user's encoder");
    // A count of 2 would mean that a second name for the user's file had survived somewhere, tying
    // it to an abandoned copy of the folder.
    EXPECT_EQ(fs::hard_link_count(program_dir / "models" / "eng1" / "encoder.onnx"), 1u);
  }
}

// The old version is given up only for a new program that has shown that it starts here: run with
// --version, it must answer with the version being installed.
TEST_F(Package, ANewProgramThatDoesNotStartHereLeavesTheOldFolder) {
  struct Case {
    const char* name;
    std::string program;
    const char* message;
  };
  // The first case expects the kernel's own refusal: a launcher that fell back to a shell would
  // run the text as a script instead. In the second, the file exists and the missing file is the
  // interpreter in its first line. In the fourth, $$ is the shell's own process id and SIGSEGV is
  // signal 11.
  const std::vector<Case> cases = {
      {"text marked executable", "just some text\n", "the new program cannot start: Exec format error"},
      {"a missing interpreter", "#!/nonexistent/sh\n", "the new program cannot start: No such file or directory"},
      {"exits with 1", "#!/bin/sh\nexit 1\n", "the new program ended with exit status 1"},
      {"killed by a signal", "#!/bin/sh\nkill -SEGV $$\n", "the new program was ended by signal 11"},
      {"another version", "#!/bin/sh\necho 'Lumenscrivet 0.1.9'\n",
       "the new program answers \"Lumenscrivet 0.1.9\" where \"Lumenscrivet 0.2.0\" was expected"},
      {"says nothing", "#!/bin/sh\n", "the new program answers \"\" where"},
  };
  for (const auto& c : cases) {
    const auto installed = install_package(make_archive({file("app", c.program, 0755)}), program_dir / "app", kVersion);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().message.find(c.message), std::string::npos) << c.name << ": " << installed.error().message;
    EXPECT_EQ(read_text(program_dir / "app"), "old program") << c.name;
    EXPECT_EQ(listing(root), (std::vector<std::string>{"lumen", "lumen/app", "lumen/models", "lumen/models/m.onnx"}))
        << c.name;
  }
}

// Calls check_program_starts directly, since the limit can be passed there and 300 ms keeps the
// test short.
TEST_F(Package, AProgramThatGivesNoAnswerIsStoppedAtTheTimeLimit) {
  const fs::path program = tmp.path() / "hangs";
  // exec makes the shell become the sleep, so the process that gets stopped is the one that hangs
  // and no child outlives it.
  write_text(program, "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(program, fs::perms::owner_all);
  const auto started = std::chrono::steady_clock::now();
  const auto checked = check_program_starts(program, kVersion, std::chrono::milliseconds(300));
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("did not answer within 0.3 s"), std::string::npos) << checked.error().message;
  // The bound lies well below the 60 seconds of sleep, so it tells a stopped program from one that
  // was waited for, yet leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Every package made from a program folder holds an empty models/: it brings nothing, and the
// user's models stays exactly as it was, whatever it is.
TEST_F(Package, AnEmptyModelsFolderLeavesTheUsersModelsAsTheyAre) {
  const fs::path elsewhere = tmp.path() / "models-elsewhere";
  fs::create_directories(elsewhere / "eng1");
  write_text(elsewhere / "eng1" / "encoder.onnx", "user's encoder");
  // place puts the user's models in position before the install and check looks at it afterwards.
  // Both refer to locals of this test, so they must run before it ends.
  struct Case {
    const char* name;
    std::function<void()> place;
    std::function<void()> check;
  };
  const fs::path models = program_dir / "models";
  const std::vector<Case> cases = {
      {"a link to a folder elsewhere", [&] { fs::create_directory_symlink(elsewhere, models); },
       [&] {
         EXPECT_TRUE(fs::is_symlink(models));
         EXPECT_EQ(fs::read_symlink(models), elsewhere);
         EXPECT_EQ(fs::hard_link_count(elsewhere / "eng1" / "encoder.onnx"), 1u);
       }},
      {"a plain file", [&] { write_text(models, "a file named models"); },
       [&] {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(models)));
         EXPECT_EQ(read_text(models), "a file named models");
       }},
      {"a folder", [&] {
         fs::create_directories(models / "eng1");
         write_text(models / "eng1" / "encoder.onnx", "user's encoder");
       },
       [&] { EXPECT_EQ(listing(models), (std::vector<std::string>{"eng1", "eng1/encoder.onnx"})); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(program_dir);
    SetUp();
    // SetUp has just made models/ with m.onnx in it; the name must be free before place can put a
    // link or a file there.
    fs::remove_all(models);
    c.place();
    const auto installed =
        install_package(make_archive({file("app", kNewProgram, 0755), folder("models")}), program_dir / "app", kVersion);
    ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
    EXPECT_EQ(read_text(program_dir / "app"), kNewProgram) << c.name;
    // The expectations inside check do not name their case, so the trace adds it to their failure
    // messages.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// What a killed install left beside the program folder goes at the next install; what an install
// in another running copy holds, and what is not an install's, stays.
TEST_F(Package, AnInstallRemovesWhatAnInstallCutShortLeftBeside) {
  // Both names have the form an install uses: the program folder's name, "update" or "old", and
  // six characters. The nested file makes sure that removal is recursive.
  for (const char* left : {".lumen.update-Ab3dE9", ".lumen.old-x1Y2z3"}) {
    fs::create_directories(root / left / "lib");
    write_text(root / left / "lib" / "half.so", "half written");
  }
  // Each name fails one condition for removal: the first is locked, the second has eight
  // characters at the end instead of six, the third belongs to a folder called other, and the last
  // is a file and not a folder.
  const std::vector<std::string> kept = {".lumen.update-held00", ".lumen.update-toolong1", ".other.update-Ab3dE9",
                                         ".lumen.update-afile0"};
  for (const auto& name : kept) {
    if (name.ends_with("afile0")) {
      write_text(root / name, "a file");
    } else {
      fs::create_directories(root / name);
    }
  }
  // A flock belongs to the open file description, so this one conflicts with a lock taken through
  // another open even in the same process. That lets the test play the other running copy; the
  // descriptor must stay open until the install returns.
  const int held = ::open((root / ".lumen.update-held00").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto installed = install_package(make_archive({file("app", kNewProgram, 0755)}), program_dir / "app", kVersion);
  ::close(held);
  ASSERT_TRUE(installed) << installed.error().message;
  std::vector<std::string> beside;
  // Not recursive: just the names directly beside the program folder matter here.
  for (const auto& e : fs::directory_iterator(root)) beside.push_back(e.path().filename().string());
  std::sort(beside.begin(), beside.end());
  std::vector<std::string> expected = kept;
  expected.push_back("lumen");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(beside, expected);
}

}  // namespace
}  // namespace lumen::updater
