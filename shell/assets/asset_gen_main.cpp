// lumen_asset_gen DIST OUTPUT.cpp: turns the page build in DIST into the embedded asset table.
// Fails, naming every missing, doubled or unexpected file, unless DIST holds exactly the expected set.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "shell/assets/asset_kinds.h"
#include "shell/assets/asset_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lumen_asset_gen DIST_FOLDER OUTPUT.cpp\n");
    return 2;
  }
  const std::filesystem::path dist = argv[1];
  const std::filesystem::path output = argv[2];
  const lumen::assets::PackResult packed = lumen::assets::pack_folder(dist);
  if (!packed.problems.empty()) {
    std::fprintf(stderr, "lumen_asset_gen: the page build in %s is not the expected set of %zu assets:\n",
                 dist.c_str(), lumen::assets::expected_kinds().size());
    for (const auto& problem : packed.problems) std::fprintf(stderr, "  %s\n", problem.c_str());
    return 1;
  }
  std::ostringstream source;
  lumen::assets::write_table_source(source, packed.assets);
  const std::string text = std::move(source).str();
  // An unchanged table is left untouched, so a page rebuild that changed nothing recompiles nothing.
  {
    std::ifstream existing(output, std::ios::binary);
    if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == text) return 0;
  }
  // Written beside the target and moved over it, so a failed run never leaves a half table behind.
  std::filesystem::path temporary = output;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "lumen_asset_gen: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, output, ec);
  if (ec) {
    std::fprintf(stderr, "lumen_asset_gen: cannot move %s to %s: %s\n", temporary.c_str(), output.c_str(),
                 ec.message().c_str());
    return 1;
  }
  return 0;
}
