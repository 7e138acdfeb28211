/*
 * Fixes which texts count as versions and how they are ordered. parse_version is strict,
 * parse_offered_version also tolerates leading lower-case v letters, and is_newer extends semver
 * precedence by ranking build metadata, which semver itself ignores.
 */
#include "desktop/updater/version.h"

#include <gtest/gtest.h>

namespace lumen::updater {
namespace {

TEST(Version, ParsesOnlyStrictSemanticVersions) {
  for (const char* good : {"0.1.3", "1.2.3-rc.1", "1.2.3-0.alpha-1", "1.2.3+001.build", "1.2.3-beta+exp.sha.5114f85",
                           "18446744073709551615.0.0"}) {
    const auto v = parse_version(good);
    ASSERT_TRUE(v) << good;
    // The text must come back unchanged, so leading zeros in build metadata such as 001 are kept.
    EXPECT_EQ(v->text(), good);
  }
  // 18446744073709551615 is the largest 64-bit unsigned number and is accepted above; one more
  // must be refused and not wrap round to 0.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-a..b",
                          "1.2.3-01", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.-3", "1.2.3+a+b",
                          "18446744073709551616.0.0", "99999999999999999999.0.0", "1.2.3-\xc3\xa9"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Version, OfferedVersionsDropLeadingVs) {
  EXPECT_EQ(parse_offered_version("v0.2.0")->text(), "0.2.0");
  EXPECT_EQ(parse_offered_version("vv0.2.0")->text(), "0.2.0");
  // Dropping the v leaves an empty text, which is no version.
  EXPECT_FALSE(parse_offered_version("v"));
  EXPECT_FALSE(parse_offered_version("V0.2.0"));
}

TEST(Version, OrdersBySemverPrecedenceThenBuildMetadata) {
  // Each version is strictly greater than the one before it.
  const char* ascending[] = {"0.1.3-alpha", "0.1.3-alpha.1", "0.1.3-alpha.beta", "0.1.3-beta", "0.1.3-beta.2",
                             "0.1.3-beta.11", "0.1.3-rc.1", "0.1.3", "0.1.3+1", "0.1.3+1.0", "0.1.3+2",
                             "0.1.3+10", "0.1.3+a", "0.1.4", "0.2.0", "1.0.0", "10.0.0"};
  // Compares neighbours in both directions. Numeric parts rank by value, so beta.2 comes before
  // beta.11 although its text sorts later, and a pre-release ranks below its release.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = *parse_version(ascending[i]);
    const auto higher = *parse_version(ascending[i + 1]);
    EXPECT_TRUE(is_newer(higher, lower)) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_FALSE(is_newer(lower, higher)) << ascending[i] << " < " << ascending[i + 1];
  }
  const auto running = *parse_version("0.1.3");
  // A version is not newer than itself, so the running one does not count as an update.
  EXPECT_FALSE(is_newer(running, running));
  EXPECT_FALSE(is_newer(*parse_version("0.1.3-beta"), running));
  EXPECT_TRUE(is_newer(*parse_version("0.1.3+1"), running));
  // Leading zeros in build metadata: equal value, the shorter text lower.
  EXPECT_TRUE(is_newer(*parse_version("0.1.3+01"), *parse_version("0.1.3+1")));
}

}  // namespace
}  // namespace lumen::updater
