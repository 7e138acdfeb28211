// The overlay window's page: the floating prompter on a rounded, dark panel, with a toolbar shown
// while the pointer is over it (pause or start, text size, move, close) and a resize grip.
import { useEffect } from "react";
import { AArrowDown, AArrowUp, GripHorizontal, Pause } from "lucide-react";
import {
  api,
  Play,
  PrompterView,
  useAppearance,
  useChangedEvents,
  useScript,
  useVoiceStatus,
  X,
  type Appearance,
} from "../shared";
import { FONT_STEP, steppedFont } from "./fontStep";
import { OverlayButton } from "./OverlayButton";
import { useShownScript } from "./useShownScript";

const ignore = () => {};

const RESIZE_GRIP_BACKGROUND = "linear-gradient(135deg, transparent 50%, rgba(255,255,255,0.5) 50%)";

export function OverlayApp() {
  useChangedEvents();
  const { scriptId, listening, setListening, startRequests } = useShownScript();
  const script = useScript(scriptId);
  const appearance = useAppearance();
  const status = useVoiceStatus();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        // The key is taken here. The web view hands a key that its page leaves unhandled back to
        // the toolkit once the page has seen it; by then this one has hidden the window, the
        // toolkit drops it, and the web view takes the next key pressed in the shown window for
        // that returning one, keeping it from the page.
        event.preventDefault();
        api.overlayClose().catch(ignore);
      } else if (event.key === " ") {
        // Space would otherwise scroll the text by a page.
        event.preventDefault();
        setListening((on) => !on);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [setListening]);

  // The new size reaches the prompter through the `changed` event, not from here.
  const stepFont = (current: Appearance, step: number) => {
    api.saveAppearance(steppedFont(current, step)).catch(ignore);
  };

  // A script that cannot be fetched (deleted meanwhile, or an id that never was one) closes the
  // prompter as its Close button does: an empty, transparent window would stay on top and take the
  // clicks meant for what lies beneath it. The page renders nothing meanwhile, although the cache
  // still holds what it last fetched.
  const lost = scriptId !== null && script.isError;
  useEffect(() => {
    if (lost) api.overlayClose().catch(ignore);
  }, [lost]);

  if (scriptId === null || lost || script.data === undefined || appearance.data === undefined) return null;
  const shownAppearance = appearance.data;

  return (
    <div className="group relative h-full overflow-hidden rounded-2xl bg-black/80">
      <PrompterView
        script={script.data}
        appearance={shownAppearance}
        listening={listening}
        startRequests={startRequests}
      />
      <div
        data-lumen-drag-region=""
        className="absolute inset-x-0 top-0 flex items-center justify-between bg-gradient-to-b from-black/90 to-transparent p-1.5 pb-4 opacity-0 transition group-hover:opacity-100"
      >
        <div className="flex gap-0.5">
          <OverlayButton label={listening ? "Pause" : "Start"} onClick={() => setListening((on) => !on)}>
            {listening ? <Pause size={16} fill="currentColor" /> : <Play size={16} fill="currentColor" />}
          </OverlayButton>
          <OverlayButton label="Smaller text" onClick={() => stepFont(shownAppearance, -FONT_STEP)}>
            <AArrowDown size={16} />
          </OverlayButton>
          <OverlayButton label="Larger text" onClick={() => stepFont(shownAppearance, FONT_STEP)}>
            <AArrowUp size={16} />
          </OverlayButton>
        </div>
        <div
          data-lumen-drag-region=""
          className="absolute left-1/2 flex h-8 w-20 -translate-x-1/2 items-center justify-center text-white/70"
        >
          <GripHorizontal size={18} className="pointer-events-none" />
        </div>
        <OverlayButton label="Close" onClick={() => api.overlayClose().catch(ignore)}>
          <X size={16} />
        </OverlayButton>
      </div>
      {status.state === "loading" && (
        <p className="prompter-text absolute inset-x-0 bottom-3 text-center text-sm">Loading</p>
      )}
      <button
        type="button"
        aria-label="Drag to resize"
        data-lumen-resize-grip=""
        className="absolute right-0 bottom-0 size-5 cursor-se-resize opacity-0 transition group-hover:opacity-100"
        style={{ background: RESIZE_GRIP_BACKGROUND }}
      />
    </div>
  );
}
