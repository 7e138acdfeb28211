// Which script the overlay shows. The `float` event tells it (and whether following is wanted);
// the `overlay_script` answer fills in only when no `float` has been heard, since it may have been
// read before a change whose event is already here. Each `float` with an id is a Start pressed in the
// main window and is counted, the shown script's included: the follow loop takes one as the word to
// listen anew when its microphone has failed.
import { useEffect, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { api, listen, queryKeys, type Unlisten } from "../shared";

export function useShownScript() {
  const client = useQueryClient();
  const [scriptId, setScriptId] = useState<string | null>(null);
  const [listening, setListening] = useState(true);
  const [startRequests, setStartRequests] = useState(0);
  const shown = useRef<string | null>(null);

  useEffect(() => {
    let floatSeen = false;
    const show = (id: string | null) => {
      // A script newly shown is fetched afresh, so the page stays empty until it arrives and the
      // prompter starts over at its top instead of taking over the view where another was left.
      if (id !== null && id !== shown.current) client.removeQueries({ queryKey: queryKeys.script(id), exact: true });
      shown.current = id;
      setScriptId(id);
    };
    const subscribed: Promise<Unlisten | undefined> = listen<string | null>("float", (event) => {
      floatSeen = true;
      show(event.payload);
      setListening(event.payload !== null);
      if (event.payload !== null) setStartRequests((count) => count + 1);
    }).catch(() => undefined);
    api.overlayScript().then(
      (answer) => {
        if (!floatSeen) show(answer);
      },
      () => {},
    );
    return () => {
      floatSeen = true;
      void subscribed.then((unlisten) => unlisten?.());
    };
  }, [client]);

  return { scriptId, listening, setListening, startRequests };
}
