// The main area when no script is shown: the date, a greeting and the two ways to begin.
// The main area can be as narrow as 152 px (the least window with the style panel open): the view
// sizes itself to the room it has, not to the window, its buttons wrap and their labels too, and
// when even that is too tall it scrolls, from its top, instead of spilling out of the window.
import { useState } from "react";
import { FilePlusCorner, FileUp } from "lucide-react";
import { Button } from "./controls/Button";

const DATE_FORMAT: Intl.DateTimeFormatOptions = { weekday: "long", month: "long", day: "numeric" };

export interface EmptyStateProps {
  /** The library is known to hold no script (not merely still loading). */
  libraryEmpty: boolean;
  onNew: () => void;
  onImport: () => void;
}

export function EmptyState({ libraryEmpty, onNew, onImport }: EmptyStateProps) {
  const [today] = useState(() => new Date().toLocaleDateString(undefined, DATE_FORMAT));
  return (
    <div data-lumen-drag-region="" className="@container flex min-h-0 flex-1 flex-col overflow-y-auto">
      {/* Centred while it fits; a taller view starts at the top and scrolls. Its own background is
          still the window's drag region. */}
      <div data-lumen-drag-region="" className="my-auto px-4 py-6 break-words @xs:px-8 @md:px-16">
        <p className="text-sm font-semibold tracking-widest text-muted uppercase">{today}</p>
        <h1 className="mt-3 font-serif text-3xl font-medium tracking-tight @xs:text-4xl @md:text-5xl">
          What are you saying today?
        </h1>
        {libraryEmpty && (
          <p className="mt-4 text-sm text-muted @xs:text-base">No scripts yet. Write one or import a text file.</p>
        )}
        <div className="mt-6 flex flex-wrap gap-3 @xs:mt-8">
          <Button variant="primary" onClick={onNew}>
            <FilePlusCorner size={16} className="shrink-0" aria-hidden="true" />
            Write a new script
          </Button>
          <Button variant="outline" onClick={onImport}>
            <FileUp size={16} className="shrink-0" aria-hidden="true" />
            Import a text file
          </Button>
        </div>
      </div>
    </div>
  );
}
