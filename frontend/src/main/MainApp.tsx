// The main window's root component: the script library, the editor, the style panel and the update
// notice. Page state (the chosen script, whether the panel is shown, the toast) lives here; data lives
// only in the query cache and changes only through commands and the refetch that `changed` causes.
import { useRef, useState } from "react";
import { api, errorText, useChangedEvents, useScript, useScripts, type ScriptView } from "../shared";
import { EmptyState } from "./EmptyState";
import { openTextFile } from "./openTextFile";
import { ScriptEditor } from "./ScriptEditor";
import { Sidebar } from "./Sidebar";
import { StylePanel } from "./StylePanel";
import { Toast } from "./Toast";
import { UpdateBanner } from "./UpdateBanner";

const NO_SCRIPTS: ScriptView[] = [];

export function MainApp() {
  useChangedEvents();
  const [chosen, setChosen] = useState<string | null>(null);
  const [styleOpen, setStyleOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const scripts = useScripts().data ?? NO_SCRIPTS;
  const selected = chosen ?? scripts[0]?.id ?? null;
  const shown = useScript(selected).data;
  const current = shown !== undefined && shown.id === selected ? shown : undefined;

  // Start finishes after its save has answered; by then the selection may have moved on.
  const currentRef = useRef(current);
  currentRef.current = current;

  const create = () => {
    api.createScript().then((script) => setChosen(script.id), () => {});
  };

  const importFile = () => {
    openTextFile().then(
      (path) => {
        if (path === null) return;
        api.importFile(path).then(
          (script) => setChosen(script.id),
          (failure: unknown) => setError(errorText(failure)),
        );
      },
      () => {},
    );
  };

  const start = () => {
    const script = currentRef.current;
    if (script === undefined) return;
    api.overlayOpen(script.id).catch((failure: unknown) => setError(errorText(failure)));
  };

  return (
    <div className="flex h-full overflow-hidden">
      <Sidebar
        scripts={scripts}
        selected={selected}
        onSelect={setChosen}
        onNew={create}
        onImport={importFile}
        onStyle={() => setStyleOpen((open) => !open)}
        status={<UpdateBanner />}
      />
      <main className="flex min-w-0 flex-1 flex-col">
        {current ? (
          <ScriptEditor key={current.id} script={current} onStart={start} onDeleted={() => setChosen(null)} />
        ) : (
          <EmptyState onNew={create} onImport={importFile} />
        )}
      </main>
      {styleOpen && <StylePanel onClose={() => setStyleOpen(false)} />}
      {error ? <Toast text={error} onDismiss={() => setError(null)} /> : null}
    </div>
  );
}
