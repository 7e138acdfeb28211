// Semantic versions as the release server writes them, and the order in which an offered version
// counts as newer than the running one.
//
// The parser is strict: three numeric parts without leading zeros, each within 64 bits; pre-release
// and build identifiers non-empty, made of ASCII letters, digits and '-'; numeric pre-release
// identifiers without leading zeros. Nothing else may stand around it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty when there is none
  std::vector<std::string> build;  // build-metadata identifiers, empty when there is none

  // The canonical text: "1.2.3-rc.1+build.5".
  std::string text() const;

  bool operator==(const Version&) const = default;
};

std::optional<Version> parse_version(std::string_view text);

// A manifest's or a trusted comment's version: leading 'v' characters are dropped first.
std::optional<Version> parse_offered_version(std::string_view text);

// Semantic Versioning precedence (major, minor, patch, then the pre-release, a version without one
// ranking above the same version with one), then, where all of that is equal, the build metadata:
// a version without it ranks below one with it, and identifiers are compared one by one like
// pre-release identifiers. Only a strictly greater offered version is an update.
std::strong_ordering compare(const Version& a, const Version& b);

inline bool is_newer(const Version& offered, const Version& running) {
  return compare(offered, running) == std::strong_ordering::greater;
}

}  // namespace lumen::updater
