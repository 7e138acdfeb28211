// The benchmark probe: a page-side function the shell runs in the main window once its first page
// has loaded, only when the environment variable LUMEN_BENCH_PROBE is set ("paint", or "trip" for
// paint and round trips). The bare WebKitGTK program in bench/shell runs the very same text, so both
// are measured the same way in the same run. The answer is one or two lines for standard output:
//   paint <epoch ms of the first frame after the page's last change> fcp <epoch ms of the first contentful paint, or -1>
//   trip <ms per call of batch 1> ... <batch 5>   (1,000 sequential no-op calls per batch)
// Arguments (strings): mode "paint" or "trip"; channel "shell" (window.__LUMEN_SHELL__.invoke) or "bare"
// (the bare program's handler).
#pragma once

namespace lumen::shell::gtk {

inline constexpr const char kBenchProbeScript[] = R"js(
// A page that draws its content from command answers is not drawn at load: the frame that counts is
// the first one painted after the document's last change, once it has stayed unchanged for 20
// frames (a static page: the first frame after load).
const painted = () => new Promise((done) => {
  let changed = true, stamp = 0, quiet = 0;
  const observer = new MutationObserver(() => { changed = true; });
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  const limit = performance.now() + 10000;
  const frame = () => {
    if (changed) {
      changed = false;
      quiet = 0;
      setTimeout(() => { stamp = performance.timeOrigin + performance.now(); }, 0);
    } else {
      quiet += 1;
    }
    if (quiet < 20 && performance.now() < limit) return requestAnimationFrame(frame);
    observer.disconnect();
    done(stamp);
  };
  requestAnimationFrame(frame);
});
return painted().then((stamp) => {
  const fcp = performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint");
  return `paint ${stamp.toFixed(1)} fcp ${fcp ? (performance.timeOrigin + fcp.startTime).toFixed(1) : -1}`;
}).then(async (line) => {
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
