// The pacer on every display frame: Pacer::tick while following a reader (the extrapolation, the
// bounds and the one exponential), while standing still before the first sample, a reader sample, and
// the whole native side of the pacer_tick command (dispatch, map lookup, tick, the float's JSON).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/lib/dispatch.h"
#include "desktop/pacer/pacer.h"
#include "desktop/state/app_state.h"
#include "shell/app_handle.h"
#include "shell/invoke.h"

namespace lumen::desktop {
namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

// A reader at 2.5 words a second: a new position every 250 ms, one line of 40 px each 1.6 s.
void BM_TickFollowing(benchmark::State& state) {
  Pacer pacer = Pacer::create(40, 0, 60);
  double now = 0;
  float reader = 0;
  pacer.reader_at(reader, now);
  int frame = 0;
  for (auto _ : state) {
    now += kFrameMs;
    if (++frame % 15 == 0) {
      reader += 15;
      pacer.reader_at(reader, now);
    }
    benchmark::DoNotOptimize(pacer.tick(now));
  }
}
BENCHMARK(BM_TickFollowing);

void BM_TickStandingStill(benchmark::State& state) {
  Pacer pacer = Pacer::create(40, 100, 60);
  double now = 0;
  for (auto _ : state) {
    now += kFrameMs;
    benchmark::DoNotOptimize(pacer.tick(now));
  }
}
BENCHMARK(BM_TickStandingStill);

void BM_ReaderAt(benchmark::State& state) {
  Pacer pacer = Pacer::create(40, 0, 60);
  double now = 0;
  float reader = 0;
  for (auto _ : state) {
    now += 250;
    reader += 15;
    pacer.reader_at(reader, now);
    benchmark::DoNotOptimize(pacer.speed);
  }
}
BENCHMARK(BM_ReaderAt);

// Just enough shell for a command: managed state, and answers written as the real shell writes them.
class BenchApp final : public shell::AppHandle {
 public:
  shell::Status emit(std::string_view, const shell::Json&) override { return shell::Status::success(); }
  shell::Status emit_to(std::string_view, std::string_view, const shell::Json&) override {
    return shell::Status::success();
  }
  shell::Window* window(std::string_view) override { return nullptr; }
  void run_on_main(std::function<void()> job) override { job(); }
  void exit(int) override {}
  std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_config_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_log_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
};

class TextReply final : public shell::Responder {
 public:
  explicit TextReply(std::string& out) : out_(out) {}
  void resolve(const shell::Json& value) override { out_ = value.dump(); }
  void reject(const shell::Json& value) override { out_ = value.dump(); }

 private:
  std::string& out_;
};

// The command as the shell hands it over (arguments already parsed), with both windows holding a pacer.
void BM_PacerTickCommand(benchmark::State& state) {
  BenchApp app;
  auto managed = std::make_shared<AppState>("models", nullptr);
  app.manage(managed);
  for (const char* label : {"main", "overlay"}) {
    managed->pacers.lock()->emplace(label, std::make_unique<Guarded<Pacer>>(Pacer::create(40, 0, 60)));
    managed->pacers.lock()->at(label)->lock()->reader_at(0, 0);
  }
  double now = 0;
  std::string answer;
  for (auto _ : state) {
    now += kFrameMs;
    shell::Invoke call("pacer_tick", shell::Json{{"nowMs", now}}, std::string("overlay"), app,
                       std::make_unique<TextReply>(answer));
    invoke_handler(call);
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_PacerTickCommand);

}  // namespace
}  // namespace lumen::desktop

BENCHMARK_MAIN();
