/*
 * Looks up embedded files by request path and decodes them on demand. Serving runs in three steps:
 * find the entry, decode its Brotli stream in full, then choose the content type from the entry's
 * path or, failing that, its bytes. The index holds views and pointers into the caller's entries,
 * so building it copies no file data, and lookups leave the table unchanged.
 */
#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "common/unique_handle.h"

namespace lumen::assets {
namespace {

struct DecoderRelease {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = UniqueHandle<BrotliDecoderState, DecoderRelease>;

std::string_view strip_query_and_fragment(std::string_view path) {
  // npos is the largest size, so min picks whichever mark comes first and keeps the whole path
  // when there is neither. "/a?x#y" has marks at 2 and 4 and becomes "/a".
  return path.substr(0, std::min(path.find('?'), path.find('#')));
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // Only the text side is lowered, so the suffix must be given in lower case. The cast matters
  // because tolower is undefined for negative char values.
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

std::string_view sniff(std::string_view body) {
  if (body.starts_with("wOF2")) return kWoff2;
  // A UTF-8 byte order mark would otherwise hide the opening tag from the checks below.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const auto first = body.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return kOctetStream;
  body.remove_prefix(first);
  if (starts_with_ci(body, "<!doctype html") || starts_with_ci(body, "<html")) return kHtml;
  return kOctetStream;
}

}  // namespace

AssetTable::AssetTable(std::span<const Asset> entries) : entries_(entries) {
  by_path_.reserve(entries.size());
  // try_emplace leaves an existing key alone, which is what keeps the first of two equal paths.
  for (const Asset& asset : entries_) by_path_.try_emplace(asset.path, &asset);
}

const Asset* AssetTable::exact(std::string_view path) const {
  const auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

// "/overlay" misses as it stands and is found as "/overlay.html"; an empty path is found at the
// third try, as "/index.html". The result is null only when the table has no "/index.html" to fall
// back on.
const Asset* AssetTable::find(std::string_view request_path) const {
  const std::string_view path = strip_query_and_fragment(request_path);
  if (const Asset* asset = exact(path)) return asset;
  std::string candidate(path);
  candidate += ".html";
  if (const Asset* asset = exact(candidate)) return asset;
  candidate.assign(path);
  candidate += "/index.html";
  if (const Asset* asset = exact(candidate)) return asset;
  return exact("/index.html");
}

std::optional<Served> AssetTable::serve(std::string_view request_path) const {
  const Asset* asset = find(request_path);
  if (asset == nullptr) return std::nullopt;
  std::optional<std::string> body = decode_brotli(asset->brotli);
  if (!body) return std::nullopt;
  // Uses the entry's path, not the request's: "/overlay" has no extension, while the file found
  // for it ends in ".html".
  const std::string_view type = content_type_for(asset->path, *body);
  return Served{std::move(*body), type, type == kHtml};
}

std::optional<std::string> decode_brotli(std::span<const std::uint8_t> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  // Each round refills the same 64 KiB chunk, while next_in and available_in carry the input
  // position over. A body of 150,000 bytes needs at least three rounds.
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is looked at, because the final round can deliver bytes together
    // with success.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A stream is one asset: bytes after its end mean the table is damaged.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Continues the for loop, not the switch, with an empty chunk.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input taken and the stream not finished
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

std::string_view content_type_for(std::string_view path, std::string_view body) {
  path = strip_query_and_fragment(path);
  if (ends_with_ci(path, ".html") || ends_with_ci(path, ".htm")) return kHtml;
  if (ends_with_ci(path, ".js") || ends_with_ci(path, ".mjs")) return kJavaScript;
  if (ends_with_ci(path, ".css")) return kCss;
  if (ends_with_ci(path, ".woff2")) return kWoff2;
  return sniff(body);
}

}  // namespace lumen::assets
