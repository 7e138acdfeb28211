// The main area when no script is shown: the date, a greeting and the two ways to begin.
import { useState } from "react";
import { FilePlusCorner, FileUp } from "lucide-react";
import { Button } from "./controls/Button";

const DATE_FORMAT: Intl.DateTimeFormatOptions = { weekday: "long", month: "long", day: "numeric" };

export function EmptyState({ onNew, onImport }: { onNew: () => void; onImport: () => void }) {
  const [today] = useState(() => new Date().toLocaleDateString(undefined, DATE_FORMAT));
  return (
    <div data-lumen-drag-region="" className="flex min-h-0 flex-1 flex-col justify-center px-16">
      <p className="text-sm font-semibold tracking-widest text-muted uppercase">{today}</p>
      <h1 className="mt-3 font-serif text-5xl font-medium tracking-tight">What are you saying today?</h1>
      <p className="mt-4 text-muted">No scripts yet. Write one or import a text file.</p>
      <div className="mt-8 flex gap-3">
        <Button variant="primary" onClick={onNew}>
          <FilePlusCorner size={16} aria-hidden="true" />
          Write a new script
        </Button>
        <Button variant="outline" onClick={onImport}>
          <FileUp size={16} aria-hidden="true" />
          Import a text file
        </Button>
      </div>
    </div>
  );
}
