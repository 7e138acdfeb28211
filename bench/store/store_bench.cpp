// The library's file work on the command thread, without a cache: listing reads and parses every
// script file each time, a save writes, flushes and renames, and the appearance is read anew.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "desktop/store/appearance.h"
#include "desktop/store/scripts.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;

// A body of about 1,500 characters: a few minutes of speech in ten short paragraphs.
std::string body_text(int seed) {
  std::string body;
  for (int paragraph = 0; paragraph < 10; ++paragraph) {
    body += "Good evening everyone, and thank you for coming to talk number " + std::to_string(seed) +
            ". Tonight we look at how the prompter follows the voice.\n\n";
  }
  return body;
}

class Library {
 public:
  explicit Library(int scripts) {
    std::string pattern = (fs::temp_directory_path() / "lumen-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    auto created = Store::create(root_, root_ / "recordings");
    if (!created) std::abort();
    store_ = created.value();
    // Written directly (no flush per file) so that a library of 10,000 is set up in seconds.
    for (int k = 0; k < scripts; ++k) {
      auto id = new_script_id();
      if (!id) std::abort();
      std::ofstream(store_->scripts_dir / (id.value() + ".json"), std::ios::binary)
          << script_file_text(Script{id.value(), "Talk " + std::to_string(k), body_text(k), 1'766'000'000'000 + k});
      if (k == 0) first_id_ = id.value();
    }
  }
  ~Library() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const Store& store() const { return *store_; }
  const std::string& first_id() const { return first_id_; }

 private:
  fs::path root_;
  std::shared_ptr<const Store> store_;
  std::string first_id_;
};

Library& library_of(int scripts) {
  static std::map<int, std::unique_ptr<Library>> libraries;
  auto& slot = libraries[scripts];
  if (!slot) slot = std::make_unique<Library>(scripts);
  return *slot;
}

void BM_list_scripts(benchmark::State& state) {
  const int scripts = static_cast<int>(state.range(0));
  Library& library = library_of(scripts);
  for (auto _ : state) {
    auto listed = list_scripts(library.store());
    if (!listed || listed.value().size() != static_cast<std::size_t>(scripts)) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(listed);
  }
  // Time per script: the per-call time divided by the number of scripts.
  state.counters["per_script"] =
      benchmark::Counter(static_cast<double>(scripts), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_list_scripts)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_save_script_file(benchmark::State& state) {
  Library& library = library_of(1);
  const std::string body = body_text(7);
  for (auto _ : state) {
    auto saved = save_script_file(library.store(), library.first_id(), "Keynote", body);
    if (!saved) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(saved);
  }
}
BENCHMARK(BM_save_script_file)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_load_appearance(benchmark::State& state) {
  Library& library = library_of(1);
  Appearance custom;
  custom.font_size = 42.5f;
  custom.font = Font::Serif;
  if (!save_appearance_file(library.store(), custom)) std::abort();
  for (auto _ : state) {
    Appearance loaded = load_appearance(library.store());
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_load_appearance)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumen::desktop

BENCHMARK_MAIN();
