// Capture latency probe: opens the default microphone exactly as the listening worker does and prints the
// wall-clock time (seconds since the epoch) at which each burst of sound (after 100 ms of quiet) reaches
// the capture buffer. mic_latency.py writes the bursts and compares.   mic_latency SECONDS
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop/mic/microphone.h"

int main(int argc, char** argv) {
  using namespace std::chrono;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  auto opened = lumen::mic::open_microphone();
  if (auto* failed = std::get_if<lumen::mic::MicFailure>(&opened)) {
    std::fprintf(stderr, "%s\n", failed->text.c_str());
    return 1;
  }
  auto& mic = std::get<lumen::mic::Microphone>(opened);
  std::printf("ready\n");
  std::fflush(stdout);
  const auto end = steady_clock::now() + duration<double>(seconds);
  auto quiet_since = steady_clock::now();
  bool sounding = false;
  while (steady_clock::now() < end) {
    std::this_thread::sleep_for(1ms);
    const auto taken = lumen::mic::take_captured(*mic.capture_buffer);
    const auto now = steady_clock::now();
    bool loud = false;
    for (float v : taken) loud = loud || std::fabs(v) > 0.05f;
    if (loud && !sounding && now - quiet_since > 100ms) {
      std::printf("%.6f\n", duration<double>(system_clock::now().time_since_epoch()).count());
      std::fflush(stdout);
    }
    if (loud) sounding = true;
    if (!loud && !taken.empty()) {
      if (sounding) quiet_since = now;
      sounding = false;
    }
  }
  return 0;
}
