// The build-time half of the embedded table: reads the page build's folder, checks it holds exactly
// the expected files, compresses each into one Brotli stream and writes the C++ source of the table.
// Only lumen_asset_gen and the tests link this; the program carries the generated table alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace lumen::assets {

// Highest quality: the table is built once and read by every start of the program.
inline constexpr int kBrotliQuality = 11;

std::vector<std::uint8_t> compress_brotli(std::span<const std::uint8_t> data);

struct PackedAsset {
  std::string path;
  std::vector<std::uint8_t> brotli;
};

struct PackResult {
  std::vector<PackedAsset> assets;    // in table order; empty when there are problems
  std::vector<std::string> problems;  // what is wrong with the folder, one line each
};

// Every regular file below `dist` becomes the asset "/" + its path relative to `dist`.
PackResult pack_folder(const std::filesystem::path& dist);

// A translation unit defining lumen::assets::embedded() over the given streams.
void write_table_source(std::ostream& out, std::span<const PackedAsset> assets);

}  // namespace lumen::assets
