// The overlay window, the floating prompter: which window it is, and what closing it does. The window
// is created hidden at start-up and is never destroyed; it is found by its label whenever it is needed.
//
// Locks: only AppState's `overlay_script_id`, held just to copy a value in or out, never while an
// event is sent, a window request is made or the voice is paused.
#pragma once

#include <string_view>

#include "shell/app_handle.h"

namespace lumen::desktop {

inline constexpr std::string_view kOverlayLabel = "overlay";
// The event that tells the overlay page which script to show, or (null) that the overlay closed.
inline constexpr std::string_view kFloatEvent = "float";
inline constexpr const char* kOverlayUnavailable = "The overlay isn't available.";

// Exactly the overlay's label: byte for byte, case included.
bool is_overlay(std::string_view label);

// Hides the overlay (when there is one), pauses the voice (stopping and joining the listening worker),
// forgets the overlay's script and sends `float` null to every window. Each step runs whatever the ones
// before did; failures of the window request and the event are ignored. Main thread only.
void close_overlay(shell::AppHandle& app);

}  // namespace lumen::desktop
