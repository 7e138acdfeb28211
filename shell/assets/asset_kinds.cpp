/*
 * Checks the page build's file list against a fixed table of kinds. Each path is sorted into the
 * bucket of the kind it matches, then the buckets are walked in table order, giving either one
 * path per kind or a problem line. Paths that match no kind are reported first, in input order.
 */
#include "shell/assets/asset_kinds.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace lumen::assets {
namespace {

// The order here is the order of the checked result. An empty suffix marks a fixed name, so a
// hashed kind must have one. The two styles entries share a prefix and are told apart by suffix
// alone.
constexpr std::array kKinds{
    AssetKind{"/index.html", ""},
    AssetKind{"/overlay.html", ""},
    AssetKind{"/assets/main-", ".js"},
    AssetKind{"/assets/overlay-", ".js"},
    AssetKind{"/assets/styles-", ".js"},
    AssetKind{"/assets/styles-", ".css"},
    AssetKind{"/assets/inter-latin-wght-normal-", ".woff2"},
    AssetKind{"/assets/inter-latin-ext-wght-normal-", ".woff2"},
    AssetKind{"/assets/inter-greek-wght-normal-", ".woff2"},
    AssetKind{"/assets/inter-greek-ext-wght-normal-", ".woff2"},
    AssetKind{"/assets/inter-cyrillic-wght-normal-", ".woff2"},
    AssetKind{"/assets/inter-cyrillic-ext-wght-normal-", ".woff2"},
    AssetKind{"/assets/inter-vietnamese-wght-normal-", ".woff2"},
    AssetKind{"/assets/source-serif-4-latin-wght-normal-", ".woff2"},
    AssetKind{"/assets/source-serif-4-latin-ext-wght-normal-", ".woff2"},
    AssetKind{"/assets/source-serif-4-greek-wght-normal-", ".woff2"},
    AssetKind{"/assets/source-serif-4-cyrillic-wght-normal-", ".woff2"},
    AssetKind{"/assets/source-serif-4-cyrillic-ext-wght-normal-", ".woff2"},
    AssetKind{"/assets/source-serif-4-vietnamese-wght-normal-", ".woff2"},
};

// The page build's hashes are URL-safe base64: letters, digits, "-" and "_".
bool is_hash_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string AssetKind::display() const {
  if (!hashed()) return std::string(prefix);
  return fmt::format("{}{}{}", prefix, std::string(kHashLength, 'X'), suffix);
}

bool AssetKind::matches(std::string_view path) const {
  if (!hashed()) return path == prefix;
  // The exact length keeps prefix, hash and suffix from overlapping and makes the substr below
  // valid. "/assets/styles-" with ".css" needs 15 + 8 + 4 = 27 characters.
  if (path.size() != prefix.size() + kHashLength + suffix.size()) return false;
  if (!path.starts_with(prefix) || !path.ends_with(suffix)) return false;
  const std::string_view hash = path.substr(prefix.size(), kHashLength);
  for (char c : hash) {
    if (!is_hash_char(c)) return false;
  }
  return true;
}

std::span<const AssetKind> expected_kinds() { return kKinds; }

AssetSetCheck check_asset_set(std::span<const std::string> paths) {
  std::array<std::vector<std::string>, kKinds.size()> found;
  AssetSetCheck check;
  for (const std::string& path : paths) {
    bool known = false;
    // Stops at the first match, so a path lands in one bucket at most and can't be counted for two
    // kinds.
    for (std::size_t k = 0; k < kKinds.size() && !known; ++k) {
      if (kKinds[k].matches(path)) {
        found[k].push_back(path);
        known = true;
      }
    }
    if (!known) check.problems.push_back(fmt::format("unexpected file {}", path));
  }
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    if (found[k].empty()) {
      check.problems.push_back(fmt::format("missing {}", kKinds[k].display()));
    } else if (found[k].size() > 1) {
      check.problems.push_back(fmt::format("more than one {}: {}", kKinds[k].display(), fmt::join(found[k], ", ")));
    } else {
      // Only kinds with exactly one file get here. A missing or doubled kind leaves no gap, so
      // positions line up with the kinds only when there are no problems.
      check.ordered.push_back(found[k].front());
    }
  }
  return check;
}

}  // namespace lumen::assets
