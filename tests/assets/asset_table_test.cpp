/*
 * Builds small asset tables in memory and looks at what a request finds, what body and content
 * type it is served with, and what happens to damaged streams. Requests go first through find(),
 * which picks an entry by a chain of fallbacks, and then through serve(), which decodes that
 * entry. The last tests call the decoder and the content type rule directly. A table refers to
 * entries and entries refer to streams, so the owner of the streams has to outlive both.
 */
#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shell/assets/asset_pack.h"

namespace lumen::assets {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

using Files = std::vector<std::pair<std::string, std::string>>;

// Streams and the entries that point at them; the entries only borrow.
struct Fixture {
  // Owns the paths and streams that entries refers to. Changing this list afterwards, or copying a
  // Fixture and dropping the source, would leave the entries pointing at freed memory.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<Asset> entries;
  explicit Fixture(Files content) {
    for (auto& [path, body] : content) files.emplace_back(path, compress_brotli(bytes_of(body)));
    // A separate loop, because files may move its elements while it grows. Entries taken in the
    // first loop could point at the old places.
    for (auto& [path, stream] : files) entries.push_back(Asset{path, stream});
  }
};

Fixture site() {
  // The last five files set up the contests between the lookup steps: /guide exists exactly and
  // with .html, /docs with .html and as a folder, /manual only as a folder. The font body needs
  // its length of 8 because it holds NUL bytes. The returned object is built in place, so the
  // entries stay valid.
  return Fixture(Files{
      {"/index.html", "<!doctype html><title>main</title>"},
      {"/overlay.html", "<!doctype html><body class=\"overlay\">"},
      {"/assets/app-AbCd_-12.js", "export const x = 1;"},
      {"/assets/styles-AbCd_-12.css", "body{margin:0}"},
      {"/assets/font-AbCd_-12.woff2", std::string("wOF2\0\1\0\0", 8)},
      {"/guide", "exact guide"},
      {"/guide.html", "<!doctype html>guide page"},
      {"/docs.html", "<!doctype html>docs page"},
      {"/docs/index.html", "<!doctype html>docs folder"},
      {"/manual/index.html", "<!doctype html>manual folder"},
  });
}

TEST(AssetTableFind, ExactThenHtmlThenIndexThenMainPage) {
  const Fixture fixture = site();
  const AssetTable table(fixture.entries);
  struct Case {
    std::string_view request;
    std::string_view found;
  };
  // The request is cut at the first "?" or "#", whichever comes earlier: "/overlay#a?b" becomes
  // "/overlay", which has no exact entry, so "/overlay.html" is tried and found. A path that fails
  // the three steps ends at the main page, even if it looks like a script.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/overlay.html", "/overlay.html"},
      {"/overlay", "/overlay.html"},
      {"/overlay.html?x=1", "/overlay.html"},
      {"/overlay.html#top", "/overlay.html"},
      {"/overlay?x=1#top", "/overlay.html"},
      {"/overlay#a?b", "/overlay.html"},
      {"/assets/app-AbCd_-12.js?v=2", "/assets/app-AbCd_-12.js"},
      {"/guide", "/guide"},                  // the exact path beats path + ".html"
      {"/docs", "/docs.html"},               // path + ".html" beats path + "/index.html"
      {"/manual", "/manual/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"?only=query", "/index.html"},
      {"/missing/page", "/index.html"},
      {"/Overlay.html", "/index.html"},      // paths are case-sensitive
      {"/overlay.html/", "/index.html"},
      {"/assets/app-AbCd_-12", "/index.html"},
  };
  for (const Case& c : cases) {
    const Asset* asset = table.find(c.request);
    // Has to stop the test on null, since the next line reads the asset.
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.found) << "request " << c.request;
  }
}

TEST(AssetTableFind, NothingWithoutAMainPage) {
  Fixture fixture(Files{{"/overlay.html", "<!doctype html>"}});
  const AssetTable table(fixture.entries);
  // The final fallback is itself a lookup of /index.html, so without that entry an unknown path
  // finds nothing. The earlier steps still work, as /overlay shows below.
  EXPECT_EQ(table.find("/missing"), nullptr);
  EXPECT_FALSE(table.serve("/missing").has_value());
  EXPECT_NE(table.find("/overlay"), nullptr);
  const AssetTable empty({});
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_TRUE(empty.entries().empty());
}

TEST(AssetTableFind, FirstOfTwoEntriesWithOnePathWins) {
  Fixture fixture(Files{{"/index.html", "first"}, {"/index.html", "second"}});
  const AssetTable table(fixture.entries);
  // Both entries have the same path, so only the address can tell them apart. It also shows that
  // the table hands out the caller's entries, not copies.
  EXPECT_EQ(table.find("/index.html"), &fixture.entries[0]);
  EXPECT_EQ(table.entries().size(), 2u);
}

TEST(AssetTableServe, DecodesTheBodyWithTheContentTypeOfTheFoundAsset) {
  const Fixture fixture = site();
  const AssetTable table(fixture.entries);
  struct Case {
    std::string_view request;
    std::string_view body;
    std::string_view type;
  };
  // The type follows the entry found, not the request: "/somewhere/else?q" has no extension and
  // falls back to the main page, so it is served as HTML.
  const Case cases[] = {
      {"/index.html", "<!doctype html><title>main</title>", kHtml},
      {"/somewhere/else?q", "<!doctype html><title>main</title>", kHtml},
      {"/overlay", "<!doctype html><body class=\"overlay\">", kHtml},
      {"/assets/app-AbCd_-12.js", "export const x = 1;", kJavaScript},
      {"/assets/styles-AbCd_-12.css", "body{margin:0}", kCss},
      {"/assets/font-AbCd_-12.woff2", std::string_view("wOF2\0\1\0\0", 8), kWoff2},
  };
  for (const Case& c : cases) {
    const std::optional<Served> served = table.serve(c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->body, c.body) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    EXPECT_EQ(served->is_html, c.type == kHtml) << c.request;
  }
}

TEST(AssetTableServe, CorruptStreamIsNotServed) {
  std::vector<std::uint8_t> good = compress_brotli(bytes_of("<!doctype html>fine"));
  // Damage of four sorts: an unfinished stream, a complete one with a byte left over, bytes that
  // are no stream, and no bytes at all. Decoding must refuse the leftover byte even though the
  // text before it is whole.
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 2);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0x00);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
  const std::vector<std::uint8_t> nothing;
  const Asset entries[] = {
      {"/index.html", good}, {"/cut.js", cut}, {"/trailing.css", trailing}, {"/garbage.js", garbage}, {"/empty.js", nothing},
  };
  const AssetTable table(entries);
  // The intact entry shows that one damaged stream does not spoil the rest of the table.
  EXPECT_TRUE(table.serve("/index.html").has_value());
  for (std::string_view path : {"/cut.js", "/trailing.css", "/garbage.js", "/empty.js"}) {
    ASSERT_NE(table.find(path), nullptr);
    EXPECT_EQ(table.find(path)->path, path);  // found, so no fallback hides the damage
    EXPECT_FALSE(table.serve(path).has_value()) << path;
  }
}

TEST(DecodeBrotli, RoundTripsEmptyAndLargeBodies) {
  // An empty body has to come back as a present, empty string, since nullopt stands for a failed
  // decode.
  EXPECT_EQ(decode_brotli(compress_brotli({})), std::optional<std::string>(""));
  // Larger than the decoder's output chunk, and not very compressible.
  std::mt19937 random(7);
  std::string large(300'000, '\0');
  // Random letters from an alphabet of 26 carry about 4.7 bits each, so 300,000 of them need
  // roughly 176,000 bytes. That is smaller than the text, yet still a long stream.
  for (char& c : large) c = static_cast<char>('a' + random() % 26);
  const std::vector<std::uint8_t> stream = compress_brotli(bytes_of(large));
  ASSERT_FALSE(stream.empty());
  EXPECT_LT(stream.size(), large.size());
  EXPECT_EQ(decode_brotli(stream), std::optional<std::string>(large));
}

TEST(ContentType, ByExtensionElseByContent) {
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
  };
  // The extension is compared without regard to case and after the query is cut off. Without an
  // extension the content decides: a byte order mark and white space before the markup are
  // skipped. An unlisted extension such as .json gives the octet stream type. The "/font" body
  // ends at its NUL when it becomes a string_view, so the four letters alone are enough.
  const Case cases[] = {
      {"/index.html", "", kHtml},
      {"/page.htm", "", kHtml},
      {"/PAGE.HTML", "", kHtml},
      {"/assets/main-AbCd_-12.js", "<!doctype html>", kJavaScript},  // the extension decides first
      {"/assets/x.mjs", "", kJavaScript},
      {"/assets/Styles.CSS", "", kCss},
      {"/assets/f.woff2", "", kWoff2},
      {"/assets/main.js?v=1", "", kJavaScript},
      {"/font", "wOF2\x00\x01", kWoff2},
      {"/page", "<!DOCTYPE html><html>", kHtml},
      {"/page", "\xEF\xBB\xBF\n  <html lang=\"en\">", kHtml},
      {"/data", "plain text", kOctetStream},
      {"/data", "", kOctetStream},
      {"/assets/x.json", "{}", kOctetStream},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path, c.body), c.type) << c.path << " " << c.body;
}

}  // namespace
}  // namespace lumen::assets
