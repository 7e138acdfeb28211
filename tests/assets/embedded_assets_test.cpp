// The table the program carries, checked against the page build it was made from and against what the
// two documents must hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "shell/assets/asset_kinds.h"
#include "shell/assets/asset_table.h"

namespace lumen::assets {
namespace {

using ::testing::IsEmpty;

// Serves a path from the embedded table. A failure is recorded but does not stop the test, because
// a fatal assertion cannot be used in a function that returns a value; the caller goes on with an
// empty string.
std::string serve_body(std::string_view path) {
  const std::optional<Served> served = AssetTable(embedded()).serve(path);
  EXPECT_TRUE(served.has_value()) << path;
  return served ? served->body : std::string();
}

// Finds a file without knowing its hash, which changes with the page build. The first match is
// returned, so both ends are needed: "/assets/styles-" alone fits the script and the style sheet.
// No match records a failure and returns an empty path.
std::string path_of_kind(std::string_view prefix, std::string_view suffix) {
  for (const Asset& asset : embedded()) {
    if (asset.path.starts_with(prefix) && asset.path.ends_with(suffix)) return std::string(asset.path);
  }
  ADD_FAILURE() << "no " << prefix << "*" << suffix;
  return {};
}

// Collects one capture group from each match, in text order and with repeats kept, so the size of
// the result is the number of occurrences. Group 0 is the whole match, for patterns that have no
// group of their own.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern, int group = 1) {
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[group]);
  }
  return out;
}

TEST(EmbeddedAssets, AreTheNineteenFilesOfThePageBuild) {
  std::vector<std::string> paths;
  for (const Asset& asset : embedded()) paths.emplace_back(asset.path);
  const AssetSetCheck check = check_asset_set(paths);
  EXPECT_THAT(check.problems, IsEmpty());
  // The check returns the paths in table order, so equality means that they were already stored
  // that way.
  EXPECT_EQ(check.ordered, paths);  // stored in table order

  const std::filesystem::path dist = LUMEN_PAGE_BUILD_DIR;
  for (const Asset& asset : embedded()) {
    // The leading slash is dropped because joining with an absolute path would discard the build
    // folder.
    std::ifstream in(dist / std::string(asset.path.substr(1)), std::ios::binary);
    ASSERT_TRUE(in) << asset.path;
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    // The stream is decoded and compared byte for byte with the file, so a table made from an
    // older page build fails here.
    EXPECT_EQ(decode_brotli(asset.brotli), std::optional<std::string>(file)) << asset.path;
  }
}

TEST(EmbeddedAssets, ServeEachKindWithItsContentType) {
  const AssetTable table(embedded());
  for (const Asset& asset : embedded()) {
    const std::optional<Served> served = table.serve(asset.path);
    ASSERT_TRUE(served.has_value()) << asset.path;
    // Starts from the font type and lets the other three suffixes replace it, so a file with an
    // unforeseen suffix would be held to the font type and fail.
    std::string_view expected = kWoff2;
    if (asset.path.ends_with(".html")) expected = kHtml;
    if (asset.path.ends_with(".js")) expected = kJavaScript;
    if (asset.path.ends_with(".css")) expected = kCss;
    EXPECT_EQ(served->content_type, expected) << asset.path;
    // WOFF2 files begin with these four letters, so this shows that the body is a font and not
    // just labelled as one.
    if (expected == kWoff2) {
      EXPECT_TRUE(served->body.starts_with("wOF2")) << asset.path;
    }
  }
  // The short forms take different routes: "/" reaches the main page by fallback, while "/overlay"
  // gains .html. Both have to give the same body as the full path.
  EXPECT_EQ(table.serve("/")->body, serve_body("/index.html"));
  EXPECT_EQ(table.serve("/overlay")->body, serve_body("/overlay.html"));
}

// The page documents: language, character set, viewport, title, the page's module script, a module
// preload of the shared script and the style sheet (each in anonymous cross-origin mode), one empty
// root, and no inline script and nothing from another origin.
TEST(EmbeddedAssets, PageDocumentsLoadTheirScriptsTheSharedChunkAndTheStyleSheet) {
  const std::string shared = path_of_kind("/assets/styles-", ".js");
  const std::string sheet = path_of_kind("/assets/styles-", ".css");
  struct Page {
    std::string path;
    std::string script;
    std::string body_tag;
  };
  // Each page is paired with its own script. The closing bracket right after "body" means that the
  // main page's tag carries no attributes.
  const Page pages[] = {
      {"/index.html", path_of_kind("/assets/main-", ".js"), "<body>"},
      {"/overlay.html", path_of_kind("/assets/overlay-", ".js"), "<body class=\"overlay\">"},
  };
  for (const Page& page : pages) {
    const std::string html = serve_body(page.path);
    SCOPED_TRACE(page.path);
    EXPECT_TRUE(html.starts_with("<!doctype html>"));
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"UTF-8\" />"), std::string::npos);
    EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />"),
              std::string::npos);
    EXPECT_NE(html.find("<title>Lumenscrivet</title>"), std::string::npos);
    EXPECT_NE(html.find(page.body_tag), std::string::npos);
    EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);

    // Keeps only the text before the end of the head, so a tag further down in the body does not
    // satisfy the next three checks.
    const std::string head = html.substr(0, html.find("</head>"));
    EXPECT_NE(head.find("<script type=\"module\" crossorigin src=\"" + page.script + "\"></script>"), std::string::npos);
    EXPECT_NE(head.find("<link rel=\"modulepreload\" crossorigin href=\"" + shared + "\">"), std::string::npos);
    EXPECT_NE(head.find("<link rel=\"stylesheet\" crossorigin href=\"" + sheet + "\">"), std::string::npos);

    // Every script has a source and no body; every reference stays on our own origin.
    const std::regex script_tag(R"re(<script([^>]*)>([\s\S]*?)</script>)re");
    // Group 1 holds the attributes and group 2 the text between the tags. The body is matched
    // lazily, so each match ends at the first closing tag and two scripts are not taken for one.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag); it != std::sregex_iterator(); ++it) {
      EXPECT_NE((*it)[1].str().find(" src=\"/assets/"), std::string::npos) << (*it)[0];
      EXPECT_EQ((*it)[2].str(), "") << (*it)[0];
    }
    // Two slashes occur both in full addresses and in those that leave out the scheme, so one
    // search covers both. It also rules out a line comment in the document.
    EXPECT_EQ(html.find("//"), std::string::npos);
    EXPECT_EQ(html.find(" style="), std::string::npos);
    EXPECT_EQ(html.find("<style"), std::string::npos);
    const std::vector<std::string> refs = all_matches(html, std::regex(R"re((?:src|href)="([^"]*)")re"));
    // Three references are the page script, the preload of the shared script and the style sheet.
    // A further one fails here even if the table holds it.
    EXPECT_EQ(refs.size(), 3u);
    for (const std::string& ref : refs) {
      EXPECT_NE(AssetTable(embedded()).find(ref)->path, "/index.html") << ref << " is not in the table";
    }
  }
  // The main page must not refer to the overlay's script or carry its body class.
  EXPECT_EQ(serve_body("/index.html").find("overlay"), std::string::npos);
}

TEST(EmbeddedAssets, StyleSheetDeclaresTheThirteenEmbeddedFontFaces) {
  const std::string css = serve_body(path_of_kind("/assets/styles-", ".css"));
  const std::vector<std::string> urls = all_matches(css, std::regex(R"re(url\(([^)]*)\))re"));
  std::set<std::string> fonts;
  for (const Asset& asset : embedded()) {
    if (asset.path.ends_with(".woff2")) fonts.emplace(asset.path);
  }
  EXPECT_EQ(fonts.size(), 13u);
  // Equal sets rule out both a font that the sheet does not use and an address that the table does
  // not hold.
  EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()), fonts);
  // The set above hides repeats. Thirteen addresses in the list and thirteen distinct ones
  // together mean that each font is named exactly once.
  EXPECT_EQ(urls.size(), 13u);
  // The name may stand bare or in either kind of quotes. The semicolon right after it leaves out
  // rules that list fallback fonts, so the count covers declarations with this one family. Seven
  // here and six below make up the thirteen faces.
  EXPECT_EQ(all_matches(css, std::regex(R"re(font-family:\s*(Inter Variable|"Inter Variable"|'Inter Variable');)re")).size(), 7u);
  EXPECT_EQ(all_matches(css, std::regex(R"re(font-family:\s*(Source Serif 4 Variable|"Source Serif 4 Variable"|'Source Serif 4 Variable');)re")).size(), 6u);
  // The pattern has no capture group, so group 0 is asked for; the default of 1 would yield empty
  // strings.
  EXPECT_EQ(all_matches(css, std::regex(R"re(format\("woff2-variations"\))re"), 0).size(), 13u);
  EXPECT_EQ(all_matches(css, std::regex("font-display:swap"), 0).size(), 13u);
  // A font written into the sheet as a data address would bypass the table.
  EXPECT_EQ(css.find("data:font"), std::string::npos);
}

TEST(EmbeddedAssets, PageScriptsImportTheSharedChunk) {
  const std::string shared = path_of_kind("/assets/styles-", ".js");
  // Scripts lie in one folder and import each other by relative name, so only the part after the
  // last slash is kept: "/assets/styles-6wBg6B4F.js" is looked for as "./styles-6wBg6B4F.js".
  const std::string shared_file = shared.substr(shared.rfind('/') + 1);
  for (const std::string& script : {path_of_kind("/assets/main-", ".js"), path_of_kind("/assets/overlay-", ".js")}) {
    const std::string code = serve_body(script);
    // The text has no space between "from" and the quote, as in minified code. A build that
    // formats its imports otherwise would fail here although the import is present.
    EXPECT_NE(code.find("from\"./" + shared_file + "\""), std::string::npos) << script;
    // The pages' policy allows no evaluation of text as script.
    EXPECT_EQ(code.find("eval("), std::string::npos) << script;
  }
  // Both pages load the shared script, so the ban on evaluating text applies to it as well,
  // including the Function constructor.
  const std::string shared_code = serve_body(shared);
  EXPECT_EQ(shared_code.find("eval("), std::string::npos);
  EXPECT_EQ(shared_code.find("new Function("), std::string::npos);
}

}  // namespace
}  // namespace lumen::assets
