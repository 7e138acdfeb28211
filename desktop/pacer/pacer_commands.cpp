#include "desktop/pacer/pacer_commands.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "desktop/lib/args.h"
#include "desktop/pacer/float_text.h"
#include "desktop/state/app_state.h"

namespace lumen::desktop::commands {
namespace {

// What every pacer command reads before its arguments: the calling window's label and the state.
struct Caller {
  const std::string* label = nullptr;
  std::shared_ptr<AppState> state;
};

std::optional<Caller> caller(shell::Invoke& call) {
  const auto& label = call.window_label();
  if (!label) {
    call.reject(shell::no_window(call.command()));
    return std::nullopt;
  }
  auto state = args::app_state(call);
  if (!state) return std::nullopt;
  return Caller{&*label, std::move(state)};
}

// The named single-precision arguments, read in order; none once one is refused (the call is then
// answered).
template <std::size_t N>
std::optional<std::array<float, N>> f32_args(shell::Invoke& call, const std::array<const char*, N>& keys) {
  std::array<float, N> values{};
  for (std::size_t k = 0; k < N; ++k) {
    const auto value = args::f32(call, keys[k]);
    if (!value) return std::nullopt;
    values[k] = *value;
  }
  return values;
}

// Runs `fn(Pacer&)` on the window's pacer, the map locked first; false when the window has none.
template <typename Fn>
bool with_pacer(AppState& state, const std::string& label, Fn&& fn) {
  auto map = state.pacers.lock();
  auto found = map->find(label);
  if (found == map->end()) return false;
  auto pacer = found->second->lock();
  fn(*pacer);
  return true;
}

}  // namespace

void pacer_start(shell::Invoke& call) {
  auto who = caller(call);
  if (!who) return;
  const auto values = f32_args<3>(call, {"lineHeight", "position", "readingSpeed"});
  if (!values) return;
  const auto [line_height, position, reading_speed] = *values;
  const Pacer fresh = Pacer::create(line_height, position, reading_speed);
  auto entry = std::make_unique<Guarded<Pacer>>(fresh);
  {
    // No command reaches an entry without the map's lock, so replacing the entry whole needs no other.
    // The label is copied only when the window had no entry.
    auto map = who->state->pacers.lock();
    map->insert_or_assign(*who->label, std::move(entry));
  }
  call.resolve(nullptr);
}

void pacer_reader_at(shell::Invoke& call) {
  auto who = caller(call);
  if (!who) return;
  const auto at = args::f32(call, "at");
  if (!at) return;
  const auto now_ms = args::f64(call, "nowMs");
  if (!now_ms) return;
  with_pacer(*who->state, *who->label, [&](Pacer& pacer) { pacer.reader_at(*at, *now_ms); });
  call.resolve(nullptr);
}

void pacer_tick(shell::Invoke& call) {
  auto who = caller(call);
  if (!who) return;
  const auto now_ms = args::f64(call, "nowMs");
  if (!now_ms) return;
  std::optional<float> position;
  with_pacer(*who->state, *who->label, [&](Pacer& pacer) { position = pacer.tick(*now_ms); });
  if (position && std::isfinite(*position)) call.resolve(float_json(*position));
  else call.resolve(nullptr);
}

void pacer_reset(shell::Invoke& call) {
  auto who = caller(call);
  if (!who) return;
  const auto position = args::f32(call, "position");
  if (!position) return;
  with_pacer(*who->state, *who->label, [&](Pacer& pacer) { pacer.reset(*position); });
  call.resolve(nullptr);
}

void pacer_relayout(shell::Invoke& call) {
  auto who = caller(call);
  if (!who) return;
  const auto values = f32_args<4>(call, {"lineHeight", "position", "readerAt", "scale"});
  if (!values) return;
  with_pacer(*who->state, *who->label, [&](Pacer& pacer) {
    const auto& [line_height, position, reader_at, scale] = *values;
    pacer.relayout(line_height, position, reader_at, scale);
  });
  call.resolve(nullptr);
}

void pacer_stop(shell::Invoke& call) {
  auto who = caller(call);
  if (!who) return;
  {
    auto map = who->state->pacers.lock();
    if (auto found = map->find(*who->label); found != map->end()) map->erase(found);
  }
  call.resolve(nullptr);
}

}  // namespace lumen::desktop::commands
