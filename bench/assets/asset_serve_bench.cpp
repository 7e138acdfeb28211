// What one page load costs the shell: each asset served (looked up and decoded) from the table.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/assets/asset_table.h"

namespace {

using lumen::assets::AssetTable;
using lumen::assets::embedded;

// The name is given by its start and end with the middle left open, and if several assets match,
// the last one in the table wins. The suffix is what separates the script from the style sheet, as
// both start with "/assets/styles-".
void serve_one(benchmark::State& state, std::string prefix, std::string suffix) {
  const AssetTable table(embedded());
  std::string path;
  for (const auto& asset : embedded()) {
    if (asset.path.starts_with(prefix) && asset.path.ends_with(suffix)) path = asset.path;
  }
  // Returning here also keeps the loop below from dereferencing a result for a path that was never
  // found.
  if (path.empty()) {
    state.SkipWithError("asset not in the table");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto served = table.serve(path);
    // Throughput is counted in bytes of the served body, so assets of different sizes can be
    // compared.
    bytes += served->body.size();
    benchmark::DoNotOptimize(served);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK_CAPTURE(serve_one, index_html, "/index.html", "");
BENCHMARK_CAPTURE(serve_one, shared_script, "/assets/styles-", ".js");
BENCHMARK_CAPTURE(serve_one, style_sheet, "/assets/styles-", ".css");
BENCHMARK_CAPTURE(serve_one, latin_font, "/assets/inter-latin-wght-normal-", ".woff2");

// A page load: the document, its script, the shared script, the style sheet and the latin faces.
void BM_page_load(benchmark::State& state) {
  // Built outside the timed loop, so the figure holds the serving alone.
  const AssetTable table(embedded());
  const char* requests[] = {"/", "/assets/main-", "/assets/styles-", "/assets/inter-latin-wght-normal-",
                            "/assets/source-serif-4-latin-wght-normal-"};
  std::vector<std::string> paths;
  for (const char* prefix : requests) {
    for (const auto& asset : embedded()) {
      // No suffix is checked here, so "/assets/styles-" adds both the script and the style sheet.
      if (asset.path.starts_with(prefix)) paths.emplace_back(asset.path);
    }
  }
  paths.emplace_back("/");
  for (auto _ : state) {
    for (const std::string& path : paths) benchmark::DoNotOptimize(table.serve(path));
  }
}
BENCHMARK(BM_page_load)->Unit(benchmark::kMillisecond);

void BM_find_fallback(benchmark::State& state) {
  const AssetTable table(embedded());
  // Calls find rather than serve, on a path with a query that matches none of the "/assets/"
  // prefixes above.
  for (auto _ : state) benchmark::DoNotOptimize(table.find("/some/unknown/path?x=1"));
}
BENCHMARK(BM_find_fallback);

}  // namespace
