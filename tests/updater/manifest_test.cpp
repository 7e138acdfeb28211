/*
 * Feeds manifest texts to the parser and checks the version, package or error that comes out.
 * Parsing gives either a manifest or an error with a kind and a message, and a package is then
 * picked from a parsed manifest by a list of platform keys. Date rules are tested directly on the
 * date check and, with one impossible date, through the parser as well.
 */
#include "desktop/updater/manifest.h"

#include <gtest/gtest.h>

namespace lumen::updater {
namespace {

// The order is the order of preference: the first key that the manifest has wins.
const std::initializer_list<std::string_view> kKeys = {"linux-x86_64-tar", "linux-x86_64"};

TEST(Manifest, AcceptsTheManifestForms) {
  // The plain linux-x86_64 entry stands first in the text, yet a.tar.gz is picked, because the
  // order of kKeys decides. Unknown fields such as `extra` and `size` do no harm, and the v of
  // v0.2.0 is dropped.
  const auto platforms = parse_manifest(R"({"version":"v0.2.0","notes":"n","pub_date":"2024-02-29T10:00:00.5+01:00",
    "extra":[1,{"x":null}],"platforms":{"linux-x86_64":{"url":"https://h/b.tar.gz","signature":"s2"},
    "linux-x86_64-tar":{"url":"https://h/a.tar.gz","signature":"s1","size":3},"other":{"url":"https://h/c","signature":"s3"}}})");
  ASSERT_TRUE(platforms.manifest) << platforms.error.message;
  EXPECT_EQ(platforms.manifest->version.text(), "0.2.0");
  EXPECT_EQ(select_package(*platforms.manifest, kKeys).value().url, "https://h/a.tar.gz");

  // The flat form, with one package at the top level and no platform keys to match. `name` may
  // stand for `version`, and a null pub_date counts as none.
  const auto by_name = parse_manifest(R"({"name":"0.2.0","url":"http://h/a.tar.gz","signature":"s","pub_date":null})");
  ASSERT_TRUE(by_name.manifest) << by_name.error.message;
  EXPECT_EQ(select_package(*by_name.manifest, kKeys).value().signature, "s");

  const auto only_second = parse_manifest(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://h/b","signature":"s"}}})");
  EXPECT_EQ(select_package(*only_second.manifest, kKeys).value().url, "https://h/b");

  // A manifest without a Linux package still parses. The lack shows only when a package is picked,
  // and the message names both keys.
  const auto windows_only = parse_manifest(R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"}}})");
  ASSERT_TRUE(windows_only.manifest);
  const auto none = select_package(*windows_only.manifest, kKeys);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "the manifest offers no package for linux-x86_64-tar or linux-x86_64");
}

TEST(Manifest, RefusesManifestsThatDoNotMatch) {
  struct Case {
    const char* body;
    ManifestFault fault;
    const char* message;
  };
  // Text that is no JSON, the empty text included, is NotJson, and valid JSON with a wrong shape
  // or value is NoMatch. `version` and `name` fill the same field, so giving both is a duplicate
  // even when they agree.
  const Case cases[] = {
      {"<html>", ManifestFault::NotJson, nullptr},
      {"", ManifestFault::NotJson, nullptr},
      {R"([])", ManifestFault::NoMatch, "invalid type: sequence, expected struct Manifest"},
      {R"({"url":"https://h/a","signature":"s"})", ManifestFault::NoMatch, "missing field `version`"},
      {R"({"version":"0.2","url":"https://h/a","signature":"s"})", ManifestFault::NoMatch, "invalid semantic version `0.2`"},
      {R"({"version":2,"url":"https://h/a","signature":"s"})", ManifestFault::NoMatch, "invalid type"},
      {R"({"version":"0.2.0","name":"0.2.0","url":"https://h/a","signature":"s"})", ManifestFault::NoMatch, "duplicate field `version`"},
      {R"({"version":"0.2.0","pub_date":"2024-02-30T10:00:00Z","url":"https://h/a","signature":"s"})", ManifestFault::NoMatch, "RFC 3339"},
      {R"({"version":"0.2.0","signature":"s"})", ManifestFault::NoMatch, "`url`"},
      {R"({"version":"0.2.0","url":"https://h/a"})", ManifestFault::NoMatch, "`signature`"},
      {R"({"version":"0.2.0","url":"a.tar.gz","signature":"s"})", ManifestFault::NoMatch, "an absolute URL"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64-tar":{"url":"https://h/a"}}})", ManifestFault::NoMatch, "missing field `signature`"},
      {R"({"version":"0.2.0","platforms":[]})", ManifestFault::NoMatch, "invalid type"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_manifest(c.body);
    ASSERT_FALSE(parsed.manifest) << c.body;
    EXPECT_EQ(parsed.error.fault, c.fault) << c.body;
    // A null message leaves the wording open, and only the kind of fault is checked.
    if (c.message) {
      EXPECT_NE(parsed.error.message.find(c.message), std::string::npos) << parsed.error.message;
    }
  }
}

TEST(Manifest, ReadsRfc3339DateTimes) {
  // Small t and z are allowed, as are second 60 for a leap second and an offset up to 23:59. The
  // year 2000 has a 29 February because it divides by 400.
  for (const char* good : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-02-29T23:59:60Z",
                           "2000-02-29T00:00:00.123456789-05:30", "2024-12-31T23:59:59+23:59"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  // 1900 divides by 100 but not by 400, so it has no 29 February. A decimal point needs a digit
  // after it, an offset needs its colon, and nothing may follow the zone.
  for (const char* bad : {"", "2024-05-01", "2024-05-01T12:30:00", "2024-05-01 12:30:00Z", "2023-02-29T00:00:00Z",
                          "1900-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z", "2024-05-01T24:00:00Z",
                          "2024-05-01T12:60:00Z", "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0100",
                          "2024-05-01T12:30:00+24:00", "2024-05-01T12:30:00Zjunk", "24-05-01T12:30:00Z"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace lumen::updater
