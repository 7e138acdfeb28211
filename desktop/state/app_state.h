// The one managed application state. Setup builds it once and registers it with the shell; the
// commands and the listening worker reach it through the shell's managed state.
//
// Locks. `generation` is atomic; every other mutable field has a mutex of its own. The only nesting
// is the pacer map before one pacer: take `pacers`, find the window's entry, lock it, and let go of
// the entry before the map. No other lock of AppState is taken while one is held, and a holder copies
// what it needs and lets go before anything that blocks or calls out (joining a worker, loading a
// model, emitting an event, showing or hiding a window).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/pacer/pacer.h"
#include "desktop/state/guarded.h"
#include "desktop/store/store.h"
#include "desktop/voice/voice_state.h"

namespace lumen::desktop {

// Window label -> that window's pacer, each under its own mutex. std::less<> finds an entry by a
// string_view label without copying it.
using PacerMap = std::map<std::string, std::unique_ptr<Guarded<Pacer>>, std::less<>>;

struct AppState {
  // Fixed before any other thread starts; read without locks.
  std::filesystem::path model_dir;
  std::shared_ptr<const Store> store;

  Guarded<VoiceState> voice;
  // The listening generation: one atomic read-modify-write per increment, wrapping.
  std::atomic<std::uint32_t> generation{0};
  Guarded<PacerMap> pacers;
  Guarded<std::optional<std::string>> overlay_script_id;

  AppState(std::filesystem::path model_dir, std::shared_ptr<const Store> store)
      : model_dir(std::move(model_dir)), store(std::move(store)) {}
};

}  // namespace lumen::desktop
