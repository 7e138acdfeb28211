// The update notice under the brand: shown while an update waits; Restart installs it. An update
// that could not be installed as the program last ended is shown as a refused Restart is: its
// version with "Couldn't install the update." under it.
import { useState } from "react";
import { api, errorText, useUpdate, useUpdateFailed } from "../shared";

const kNotInstalled = "Couldn't install the update.";

const named = (version: unknown): version is string => typeof version === "string" && version !== "";

export function UpdateBanner() {
  const { data: waiting } = useUpdate();
  const { data: notInstalled } = useUpdateFailed();
  // Kept while the notice is hidden and shown again; only a newer failure replaces it.
  const [failure, setFailure] = useState<string | null>(null);
  const version = named(waiting) ? waiting : notInstalled;
  if (!named(version)) return null;
  const line = failure ?? (version === notInstalled ? kNotInstalled : null);

  const restart = () => {
    api.updateRestart().catch((error: unknown) => setFailure(errorText(error)));
  };

  return (
    <div className="mt-2 text-sm">
      <button type="button" className="text-left" onClick={restart}>
        <span className="text-muted">Version {version} is ready · </span>
        <span className="font-semibold text-clay">Restart</span>
      </button>
      {line !== null && <p className="mt-1 text-clay">{line}</p>}
    </div>
  );
}
