// Which script the overlay shows. The `float` event tells it (and whether following is wanted);
// the `overlay_script` answer fills in only when no `float` has been heard, since it may have been
// read before a change whose event is already here.
import { useEffect, useState } from "react";
import { api, listen, type Unlisten } from "../shared";

export function useShownScript() {
  const [scriptId, setScriptId] = useState<string | null>(null);
  const [listening, setListening] = useState(true);

  useEffect(() => {
    let floatSeen = false;
    const subscribed: Promise<Unlisten | undefined> = listen<string | null>("float", (event) => {
      floatSeen = true;
      setScriptId(event.payload);
      setListening(event.payload !== null);
    }).catch(() => undefined);
    api.overlayScript().then(
      (answer) => {
        if (!floatSeen) setScriptId(answer);
      },
      () => {},
    );
    return () => {
      floatSeen = true;
      void subscribed.then((unlisten) => unlisten?.());
    };
  }, []);

  return { scriptId, listening, setListening };
}
