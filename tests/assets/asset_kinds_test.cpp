/*
 * Feeds lists of asset paths to check_asset_set() and compares the problems and the order that
 * come back. The tests start from one complete set of 19 paths, then shuffle it, or take paths out
 * and put others in, so a case differs from a good build only by what it names. The last test
 * looks at a single kind directly, because the set check rests on a path fitting its own kind and
 * no neighbouring one. Nothing here touches the disk.
 */
#include "shell/assets/asset_kinds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumen::assets {
namespace {

using ::testing::IsEmpty;

// One complete page build, in table order, with hashes of the form the page build gives.
std::vector<std::string> complete_build() {
  // The order of this list matters: the first test compares it element by element with the ordered
  // result, so a new file has to go in at its place in the table.
  return {
      "/index.html",
      "/overlay.html",
      "/assets/main-DwXJCqzp.js",
      "/assets/overlay-C5WLSbFV.js",
      "/assets/styles-6wBg6B4F.js",
      "/assets/styles-P29QxBdX.css",
      "/assets/inter-latin-wght-normal-B-_oQOMI.woff2",
      "/assets/inter-latin-ext-wght-normal-D1UEuuI2.woff2",
      "/assets/inter-greek-wght-normal-Cya7PFu9.woff2",
      "/assets/inter-greek-ext-wght-normal-B3KD7d9_.woff2",
      "/assets/inter-cyrillic-wght-normal-2agz58b6.woff2",
      "/assets/inter-cyrillic-ext-wght-normal-msQlbvh4.woff2",
      "/assets/inter-vietnamese-wght-normal-DhWuCktV.woff2",
      "/assets/source-serif-4-latin-wght-normal-DMe4EKeb.woff2",
      "/assets/source-serif-4-latin-ext-wght-normal-BVZ5su8S.woff2",
      "/assets/source-serif-4-greek-wght-normal-BpXpdlRW.woff2",
      "/assets/source-serif-4-cyrillic-wght-normal-B1g8a0vD.woff2",
      "/assets/source-serif-4-cyrillic-ext-wght-normal-DHTKMUil.woff2",
      "/assets/source-serif-4-vietnamese-wght-normal-BsaNuasd.woff2",
  };
}

TEST(AssetSetCheck, CompleteBuildInAnyOrderComesOutInTableOrder) {
  EXPECT_EQ(expected_kinds().size(), 19u);
  std::vector<std::string> shuffled = complete_build();
  // Reversing and then rotating by seven starts the list at the former index 11 (18 - 7), runs
  // down to index 0 and goes on with 18 down to 12. A check that merely kept or reversed its input
  // would fail.
  std::reverse(shuffled.begin(), shuffled.end());
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  const AssetSetCheck check = check_asset_set(shuffled);
  EXPECT_THAT(check.problems, IsEmpty());
  EXPECT_EQ(check.ordered, complete_build());
}

TEST(AssetSetCheck, NamesEveryMissingDoubledOrUnexpectedFile) {
  struct Case {
    const char* what;
    std::vector<std::string> remove;
    std::vector<std::string> add;
    std::vector<std::string> problems;
  };
  // Hashes are eight characters long. A seven or nine character hash, or one of the right length
  // holding a dot, fits no kind, so one renamed file gives two problems: the stranger is
  // unexpected and its kind is missing. Unexpected files are listed before missing ones.
  const Case cases[] = {
      {"a page script missing", {"/assets/main-DwXJCqzp.js"}, {}, {"missing /assets/main-XXXXXXXX.js"}},
      {"a page missing", {"/overlay.html"}, {}, {"missing /overlay.html"}},
      {"a font subset missing",
       {"/assets/inter-latin-ext-wght-normal-D1UEuuI2.woff2"},
       {},
       {"missing /assets/inter-latin-ext-wght-normal-XXXXXXXX.woff2"}},
      {"a second shared chunk",
       {},
       {"/assets/styles-AAAAAAAA.js"},
       {"more than one /assets/styles-XXXXXXXX.js: /assets/styles-6wBg6B4F.js, /assets/styles-AAAAAAAA.js"}},
      {"an extra chunk", {}, {"/assets/index-Ab12Cd34.js"}, {"unexpected file /assets/index-Ab12Cd34.js"}},
      {"a subset the pages do not use",
       {},
       {"/assets/source-serif-4-greek-ext-wght-normal-Ab12Cd34.woff2"},
       {"unexpected file /assets/source-serif-4-greek-ext-wght-normal-Ab12Cd34.woff2"}},
      {"an italic face", {}, {"/assets/inter-latin-wght-italic-Ab12Cd34.woff2"},
       {"unexpected file /assets/inter-latin-wght-italic-Ab12Cd34.woff2"}},
      {"a public file", {}, {"/favicon.svg"}, {"unexpected file /favicon.svg"}},
      {"a hash one character short",
       {"/assets/overlay-C5WLSbFV.js"},
       {"/assets/overlay-C5WLSbF.js"},
       {"unexpected file /assets/overlay-C5WLSbF.js", "missing /assets/overlay-XXXXXXXX.js"}},
      {"a hash one character long",
       {"/assets/styles-P29QxBdX.css"},
       {"/assets/styles-P29QxBdXy.css"},
       {"unexpected file /assets/styles-P29QxBdXy.css", "missing /assets/styles-XXXXXXXX.css"}},
      {"a hash with a dot",
       {"/assets/main-DwXJCqzp.js"},
       {"/assets/main-DwXJ.qzp.js"},
       {"unexpected file /assets/main-DwXJ.qzp.js", "missing /assets/main-XXXXXXXX.js"}},
      {"a page with a hash", {"/index.html"}, {"/index-DwXJCqzp.html"},
       {"unexpected file /index-DwXJCqzp.html", "missing /index.html"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths = complete_build();
    // Erasing a path that is not in the list changes nothing, so a misspelt entry in remove shows
    // up only as a difference in the problems.
    for (const std::string& gone : c.remove) std::erase(paths, gone);
    paths.insert(paths.end(), c.add.begin(), c.add.end());
    const AssetSetCheck check = check_asset_set(paths);
    // Whole vectors are compared, so an additional problem or another order fails the case too.
    // The streamed text tells which case it was.
    EXPECT_EQ(check.problems, c.problems) << c.what;
  }
}

TEST(AssetSetCheck, EmptyFolderMissesAllNineteen) {
  const AssetSetCheck check = check_asset_set({});
  EXPECT_EQ(check.problems.size(), 19u);
  // The first and last problem pin the order of missing files to the table, from the main page to
  // the last font.
  EXPECT_EQ(check.problems.front(), "missing /index.html");
  EXPECT_EQ(check.problems.back(), "missing /assets/source-serif-4-vietnamese-wght-normal-XXXXXXXX.woff2");
  EXPECT_THAT(check.ordered, IsEmpty());
}

TEST(AssetKind, LatinDoesNotTakeLatinExt) {
  const auto kinds = expected_kinds();
  const auto latin = std::find_if(kinds.begin(), kinds.end(), [](const AssetKind& k) {
    return k.prefix == "/assets/inter-latin-wght-normal-";
  });
  // Stops the test here if the kind is gone, since the lines below dereference the iterator.
  ASSERT_NE(latin, kinds.end());
  // The hash "B-_oQOMI" itself holds a dash and an underscore, so the kind has to count eight
  // characters after the prefix and cannot split the name at dashes.
  EXPECT_TRUE(latin->matches("/assets/inter-latin-wght-normal-B-_oQOMI.woff2"));
  EXPECT_FALSE(latin->matches("/assets/inter-latin-ext-wght-normal-D1UEuuI2.woff2"));
  EXPECT_FALSE(latin->matches("/assets/inter-latin-wght-normal-B-_oQOMI.woff"));
  EXPECT_EQ(latin->display(), "/assets/inter-latin-wght-normal-XXXXXXXX.woff2");
}

}  // namespace
}  // namespace lumen::assets
