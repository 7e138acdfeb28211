// The benchmark probe: a page-side function the shell runs in the main window once its first page
// has loaded, only when the environment variable LUMEN_BENCH_PROBE is set ("paint", or "trip" for
// paint and round trips). The bare WebKitGTK program in bench/shell runs the very same text, so both
// are measured the same way in the same run. The answer is one or two lines for standard output:
//   paint <epoch ms of the first frame after load> fcp <epoch ms of the first contentful paint, or -1>
//   trip <ms per call of batch 1> ... <batch 5>   (1,000 sequential no-op calls per batch)
// Arguments (strings): mode "paint" or "trip"; channel "shell" (window.__LUMEN_SHELL__.invoke) or "bare"
// (the bare program's handler).
#pragma once

namespace lumen::shell::gtk {

inline constexpr const char kBenchProbeScript[] = R"js(
return new Promise((done) => requestAnimationFrame(() => setTimeout(() => {
  const painted = performance.timeOrigin + performance.now();
  const fcp = performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint");
  done(`paint ${painted.toFixed(1)} fcp ${fcp ? (performance.timeOrigin + fcp.startTime).toFixed(1) : -1}`);
}, 0))).then(async (line) => {
  if (mode !== "trip") return line;
  const call = channel === "bare"
    ? () => window.webkit.messageHandlers.bare.postMessage("{}")
    : () => window.__LUMEN_SHELL__.invoke("plugin:event|unlisten", { event: "x", eventId: 0 });
  // Start-up work (the other window's page, fonts) settles first.
  await new Promise((settled) => setTimeout(settled, 1000));
  const batch = 1000, times = [];
  for (let round = 0; round < 5; ++round) {
    const start = performance.now();
    for (let i = 0; i < batch; ++i) await call();
    times.push(((performance.now() - start) / batch).toFixed(4));
  }
  return `${line}\ntrip ${times.join(" ")}`;
});
)js";

}  // namespace lumen::shell::gtk
