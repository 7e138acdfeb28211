import { useEffect, useState } from "react";
import { api } from "./api";
import { listen, type Unlisten } from "./shell";
import type { VoiceStatus } from "./types";

const IDLE: VoiceStatus = { state: "idle" };

/**
 * The latest voice status this page knows: asks once, then follows the `voice` event.
 *
 * The answer and the events may arrive in either order. Events outrank the answer: it may have been
 * read before a change whose event is already here, so once any event has arrived the answer is
 * dropped.
 */
export function useVoiceStatus(): VoiceStatus {
  const [status, setStatus] = useState<VoiceStatus>(IDLE);

  useEffect(() => {
    let settled = false;
    // A subscription that fails leaves the page with the answer alone; there is nothing to release.
    const subscribed: Promise<Unlisten | undefined> = listen<VoiceStatus>("voice", (event) => {
      settled = true;
      setStatus(event.payload);
    }).catch(() => undefined);
    // Asked for at once rather than once the subscription is in place, so the page learns the status
    // as early as it can; whichever of the two arrives later, the settled flag decides.
    api.voiceStatus().then(
      (answer) => {
        if (!settled) setStatus(answer);
      },
      () => {},
    );
    return () => {
      settled = true;
      // The subscription may still be on its way; release it as soon as it exists.
      void subscribed.then((unlisten) => unlisten?.());
    };
  }, []);

  return status;
}
