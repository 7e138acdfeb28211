// The set of files the page build must produce for the embedded table: two pages, two page scripts,
// the shared script, the style sheet and 13 font subsets, each but the pages with an 8-character
// content hash in its name. The generator refuses any other set, so a change in the page build that
// adds, drops or renames a file fails the program's build instead of a page at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::assets {

struct AssetKind {
  std::string_view prefix;  // the whole path for a page, else the part before the hash
  std::string_view suffix;  // the extension after the hash; empty for a page
  bool hashed() const { return !suffix.empty(); }
  // The path with "XXXXXXXX" in place of the hash, as messages show it.
  std::string display() const;
  bool matches(std::string_view path) const;
};

inline constexpr std::size_t kHashLength = 8;

// The kinds in table order: pages, page scripts, shared script, style sheet, sans fonts, serif fonts.
std::span<const AssetKind> expected_kinds();

struct AssetSetCheck {
  std::vector<std::string> ordered;   // the paths in kind order; complete only when `problems` is empty
  std::vector<std::string> problems;  // one line per missing, doubled or unexpected file
};

// Matches each path (beginning with "/") to exactly one kind.
AssetSetCheck check_asset_set(std::span<const std::string> paths);

}  // namespace lumen::assets
