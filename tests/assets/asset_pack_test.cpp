/*
 * Packs a made-up page build into Brotli streams and follows them through to the generated C++
 * source and back. The fixture writes the files and remembers their contents, so results can be
 * compared by index with what went in. The tests climb in steps: compression alone, packing a
 * folder, writing the table source, then running the generator as a separate process. Decoding is
 * the final proof at each step, because the compressed bytes themselves are not fixed by the
 * tests.
 */
#include "shell/assets/asset_pack.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/assets/asset_kinds.h"
#include "shell/assets/asset_table.h"

namespace lumen::assets {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which the callers' comparisons then report.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // can be read at once.
  std::ofstream(file, std::ios::binary) << text;
}

// A throw-away page build: the 19 expected files with made-up content (binary for the fonts).
class PageBuildFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps fixtures within one
    // process apart. A folder left by an earlier process with the same id is cleared before use.
    dir_ = fs::temp_directory_path() / ("lumen-assets-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    // The fixed seed gives the same font bytes on each run. One generator serves all fonts in
    // turn, so their bodies differ and a mixed-up pair would be noticed.
    std::mt19937 random(42);
    for (const AssetKind& kind : expected_kinds()) {
      std::string path = kind.display();
      // Puts a real-looking hash over the placeholder: "/assets/main-XXXXXXXX.js" becomes
      // "/assets/main-a1B2-c_3.js". The new text has to be kHashLength characters long for the
      // name to stay valid.
      if (kind.hashed()) path.replace(kind.prefix.size(), kHashLength, "a1B2-c_3");
      std::string body;
      if (kind.suffix == ".woff2") {
        body = std::string("wOF2", 4);
        for (int i = 0; i < 5000; ++i) body += static_cast<char>(random() & 0xff);
      } else {
        body = "content of " + path + "\n";
      }
      // The leading slash has to go: joining a folder with an absolute path would discard the
      // folder and write to the file system root.
      write_text(dir_ / path.substr(1), body);
      files_.emplace_back(path, body);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> files_;  // in table order
};

TEST(CompressBrotli, ThroughTheTableBackToTheSameBytes) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // Covers the empty body, ordinary text, each byte value once including NUL, and a long run that
  // compresses to very little.
  const std::string bodies[] = {"", "<!doctype html><html lang=\"en\"></html>", binary, std::string(100'000, 'x')};
  for (const std::string& body : bodies) {
    const std::vector<std::uint8_t> stream = compress_brotli({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    // Even the empty body has to give a stream of at least one byte, so an empty result can only
    // mean that compression failed.
    ASSERT_FALSE(stream.empty());
    const Asset entries[] = {{"/index.html", stream}};
    const std::optional<Served> served = AssetTable(entries).serve("/index.html");
    ASSERT_TRUE(served.has_value()) << body.size();
    EXPECT_EQ(served->body, body);
  }
}

TEST_F(PageBuildFolder, PacksEveryFileInTableOrder) {
  const PackResult packed = pack_folder(dir_);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  ASSERT_TRUE(packed.problems.empty()) << packed.problems.front();
  ASSERT_EQ(packed.assets.size(), 19u);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    EXPECT_EQ(packed.assets[i].path, files_[i].first);
    EXPECT_EQ(decode_brotli(packed.assets[i].brotli), std::optional<std::string>(files_[i].second)) << files_[i].first;
  }
}

TEST_F(PageBuildFolder, RefusesAFolderThatIsNotTheExpectedSet) {
  // Two faults at once show that packing collects the problems instead of stopping at the first,
  // and that it then hands out no assets at all.
  fs::remove(dir_ / "overlay.html");
  write_text(dir_ / "assets" / "vendor-Zz99Yy88.js", "extra chunk");
  const PackResult packed = pack_folder(dir_);
  EXPECT_TRUE(packed.assets.empty());
  EXPECT_EQ(packed.problems,
            (std::vector<std::string>{"unexpected file /assets/vendor-Zz99Yy88.js", "missing /overlay.html"}));

  // A folder that does not exist gives one problem of its own, not nineteen missing files.
  const PackResult none = pack_folder(dir_ / "no-such-folder");
  ASSERT_EQ(none.problems.size(), 1u);
  EXPECT_NE(none.problems[0].find("is not a folder"), std::string::npos);
}

// The generated source, read back: every entry's path and bytes in order. (Scanned by hand:
// std::regex recurses per character and overflows the stack on arrays this long.)
std::vector<PackedAsset> parse_table_source(const std::string& source) {
  std::vector<std::vector<std::uint8_t>> streams;
  const std::string array_start = "constexpr std::uint8_t kStream";
  for (std::size_t at = source.find(array_start); at != std::string::npos; at = source.find(array_start, at)) {
    at += array_start.size();
    // The number after the name must equal the count of streams read so far, which lets entries
    // look streams up by index. Eight characters are enough, as stoul() stops at the first
    // non-digit.
    EXPECT_EQ(std::stoul(source.substr(at, 8)), streams.size());
    const std::size_t open = source.find('{', at);
    const std::size_t close = source.find('}', open);
    // Splits the initialiser at white space. Parsing in base 16 accepts the 0x prefix and stops at
    // the comma, so "0x1f," gives 31.
    std::istringstream list(source.substr(open + 1, close - open - 1));
    std::vector<std::uint8_t> bytes;
    std::string item;
    while (list >> item) bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    streams.push_back(std::move(bytes));
    at = close;
  }
  std::vector<PackedAsset> entries;
  const std::regex entry(R"re(\{"([^"]*)", kStream(\d+)\},)re");
  const std::size_t table = source.find("constexpr Asset kEntries[]");
  // The search begins at the entry table, which keeps the expression away from the long byte
  // arrays. An entry that names an undeclared stream makes at() throw and fails the test.
  for (auto it = std::sregex_iterator(source.begin() + static_cast<std::ptrdiff_t>(table), source.end(), entry);
       it != std::sregex_iterator(); ++it) {
    entries.push_back(PackedAsset{(*it)[1], streams.at(std::stoul((*it)[2]))});
  }
  return entries;
}

TEST_F(PageBuildFolder, TableSourceCarriesEveryStreamUnderItsPath) {
  const PackResult packed = pack_folder(dir_);
  ASSERT_TRUE(packed.problems.empty());
  std::ostringstream out;
  write_table_source(out, packed.assets);
  const std::string source = out.str();
  EXPECT_NE(source.find("std::span<const Asset> embedded() { return kEntries; }"), std::string::npos);
  const std::vector<PackedAsset> back = parse_table_source(source);
  ASSERT_EQ(back.size(), packed.assets.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].path, packed.assets[i].path);
    EXPECT_EQ(back[i].brotli, packed.assets[i].brotli) << back[i].path;
    // Comparing with the fixture's own text as well shows that the bytes are still a valid stream,
    // not merely equal to what was packed.
    EXPECT_EQ(decode_brotli(back[i].brotli), std::optional<std::string>(files_[i].second));
  }
}

// Runs the generator through the system shell and returns its exit code, or -1 when it did not
// exit normally. Its error output goes to a file beside the output, so that folder has to exist
// beforehand. The single quotes keep paths with spaces whole.
int run_generator(const fs::path& dist, const fs::path& output, std::string& errors) {
  const fs::path log = output.parent_path() / "generator.err";
  const std::string command = "'" LUMEN_ASSET_GEN_PATH "' '" + dist.string() + "' '" + output.string() + "' 2>'" +
                              log.string() + "'";
  const int status = std::system(command.c_str());
  errors = read_text(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PageBuildFolder, GeneratorWritesTheTableAndFailsClearlyOnABadBuild) {
  // A sibling of the build folder, not a child: files written inside it would count as unexpected
  // assets. The fixture removes only its own folder, so the test removes this one.
  const fs::path out_dir = dir_.string() + "-out";
  fs::create_directories(out_dir);
  const fs::path output = out_dir / "table.cpp";
  std::string errors;
  ASSERT_EQ(run_generator(dir_, output, errors), 0) << errors;
  const std::vector<PackedAsset> back = parse_table_source(read_text(output));
  ASSERT_EQ(back.size(), 19u);
  EXPECT_EQ(back[0].path, "/index.html");
  EXPECT_EQ(decode_brotli(back[18].brotli), std::optional<std::string>(files_[18].second));

  // A build that lost a file leaves the previous table as it was and says what is wrong.
  const std::string before = read_text(output);
  // Index 4 is the shared styles script in table order, which is why the message below names that
  // kind.
  fs::remove(dir_ / files_[4].first.substr(1));
  EXPECT_EQ(run_generator(dir_, output, errors), 1);
  EXPECT_NE(errors.find("is not the expected set of 19 assets"), std::string::npos) << errors;
  EXPECT_NE(errors.find("missing /assets/styles-XXXXXXXX.js"), std::string::npos) << errors;
  EXPECT_EQ(read_text(output), before);
  // A refused build must not leave a temporary file beside the output either.
  EXPECT_FALSE(fs::exists(output.string() + ".tmp"));
  fs::remove_all(out_dir);
}

}  // namespace
}  // namespace lumen::assets
