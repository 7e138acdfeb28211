// The pages, scripts, style sheet and fonts compiled into the program, each one Brotli stream, and
// the lookup the shell serves both windows from. Nothing is read from disk: the table is generated
// from the page build when the program is built (lumen_asset_gen) and decoded only when served.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumen::assets {

// One embedded file: its path (beginning with "/") and its bytes as one Brotli stream. The table
// keeps no content type and no decoded size.
struct Asset {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

// A found asset ready to answer a request. `is_html` tells the shell to add the page policy.
struct Served {
  std::string body;
  std::string_view content_type;
  bool is_html;
};

class AssetTable {
 public:
  // The entries must outlive the table (the embedded ones live for the whole run). Where two entries
  // share a path, the first one is kept.
  explicit AssetTable(std::span<const Asset> entries);

  // Strips query and fragment, then tries: the exact path, path + ".html", path + "/index.html",
  // and last "/index.html", so every unknown path lands on the main window's page.
  const Asset* find(std::string_view request_path) const;
  // find() + Brotli decode + content type; nullopt only when nothing is found or the stream is corrupt.
  std::optional<Served> serve(std::string_view request_path) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  const Asset* exact(std::string_view path) const;

  std::span<const Asset> entries_;
  std::unordered_map<std::string_view, const Asset*> by_path_;
};

// The built-in entries (the generated table, target lumenscrivet_asset_table).
std::span<const Asset> embedded();

// The whole Brotli stream decoded; nullopt when it is corrupt, cut short or followed by extra bytes.
std::optional<std::string> decode_brotli(std::span<const std::uint8_t> stream);

// The response's content type, from the found asset's path extension, else from the content itself
// (WebKit refuses a module script served as anything but a JavaScript type).
inline constexpr std::string_view kHtml = "text/html";
inline constexpr std::string_view kJavaScript = "text/javascript";
inline constexpr std::string_view kCss = "text/css";
inline constexpr std::string_view kWoff2 = "font/woff2";
inline constexpr std::string_view kOctetStream = "application/octet-stream";
std::string_view content_type_for(std::string_view path, std::string_view body);

}  // namespace lumen::assets
