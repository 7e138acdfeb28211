// The prompter's scrolling text: the body as one text node in the appearance's style, the reading
// line at a fixed height marked by a short bar, the text fading toward the bottom, mirrored when the
// appearance asks, and a status line when voice tracking has failed.
import { useRef } from "react";
import type { Appearance, ScriptView } from "../types";
import { prompterTextStyle } from "./prompterTextStyle";
import { fadeMask, markerPlacement, mirrorTransform, readingLineOffset } from "./readingLine";
import { useVoiceFollow } from "./useVoiceFollow";

export interface PrompterViewProps {
  script: Pick<ScriptView, "id" | "body">;
  appearance: Appearance;
  listening: boolean;
  /** Starts asked for in the main window so far; see `VoiceFollowOptions`. */
  startRequests: number;
}

export function PrompterView({ script, appearance, listening, startRequests }: PrompterViewProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const text = useRef<HTMLDivElement>(null);
  const status = useVoiceFollow({ scriptId: script.id, body: script.body, scroller, text, listening, startRequests });
  const readingLine = readingLineOffset(appearance);
  const mask = fadeMask(appearance);

  return (
    <div className="relative h-full w-full" style={{ containerType: "size" }}>
      <div
        ref={scroller}
        tabIndex={-1}
        className="no-scrollbar h-full overflow-y-auto outline-none"
        style={{ transform: mirrorTransform(appearance), maskImage: mask, WebkitMaskImage: mask }}
      >
        <div style={{ paddingTop: readingLine, paddingBottom: `calc(100cqh - ${readingLine})` }}>
          <div ref={text} className="prompter-text" style={prompterTextStyle(appearance)}>
            {script.body}
          </div>
        </div>
      </div>
      <div
        className="pointer-events-none absolute left-0 w-[5px] rounded-r-[3px] bg-clay"
        style={markerPlacement(appearance)}
      />
      {(status.state === "failed" || status.state === "mic_failed") && (
        <p className="prompter-text absolute inset-x-0 bottom-3 text-center text-sm">{status.message}</p>
      )}
    </div>
  );
}
