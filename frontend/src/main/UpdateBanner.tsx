// The update notice under the brand: shown while an update waits; Restart installs it.
import { useState } from "react";
import { api, errorText, useUpdate } from "../shared";

export function UpdateBanner() {
  const { data: version } = useUpdate();
  // Kept while the notice is hidden and shown again; only a newer failure replaces it.
  const [failure, setFailure] = useState<string | null>(null);
  if (typeof version !== "string" || version === "") return null;

  const restart = () => {
    api.updateRestart().catch((error: unknown) => setFailure(errorText(error)));
  };

  return (
    <div className="mt-2 text-sm">
      <button type="button" className="text-left" onClick={restart}>
        <span className="text-muted">Version {version} is ready · </span>
        <span className="font-semibold text-clay">Restart</span>
      </button>
      {failure !== null && <p className="mt-1 text-clay">{failure}</p>}
    </div>
  );
}
