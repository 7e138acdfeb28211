// The left column: actions, brand with its status area, and the script list.
import type { ReactNode } from "react";
import { FilePlusCorner, FileUp, Type } from "lucide-react";
import type { ScriptView } from "../shared";
import { IconButton } from "./controls/IconButton";
import { Brand } from "./Brand";
import { wordCountLabel } from "./wordCount";

export interface SidebarProps {
  scripts: ScriptView[];
  selected: string | null;
  onSelect: (id: string) => void;
  onNew: () => void;
  onImport: () => void;
  onStyle: () => void;
  status: ReactNode;
}

export function Sidebar({ scripts, selected, onSelect, onNew, onImport, onStyle, status }: SidebarProps) {
  return (
    <aside className="flex w-72 shrink-0 flex-col border-r border-rule bg-sheet">
      <div data-lumen-drag-region="" className="flex h-14 shrink-0 items-center justify-end gap-0.5 pr-3 pl-20">
        <IconButton label="Write a new script" onClick={onNew}>
          <FilePlusCorner size={18} aria-hidden="true" />
        </IconButton>
        <IconButton label="Import a text file" onClick={onImport}>
          <FileUp size={18} aria-hidden="true" />
        </IconButton>
        <IconButton label="Text style" onClick={onStyle}>
          <Type size={18} aria-hidden="true" />
        </IconButton>
      </div>
      <div data-lumen-drag-region="" className="shrink-0 px-5 pt-1 pb-4">
        <Brand />
        {status}
      </div>
      <nav className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {scripts.map((script) => (
          <ScriptRow key={script.id} script={script} selected={script.id === selected} onSelect={onSelect} />
        ))}
      </nav>
    </aside>
  );
}

function ScriptRow({ script, selected, onSelect }: { script: ScriptView; selected: boolean; onSelect: (id: string) => void }) {
  return (
    <button
      type="button"
      aria-current={selected ? "true" : undefined}
      className={`block w-full rounded-lg px-3 py-2.5 text-left transition ${selected ? "bg-tint" : "hover:bg-tint/60"}`}
      onClick={() => onSelect(script.id)}
    >
      <span className="block truncate font-serif text-[17px] font-medium">{script.display_title || "Untitled script"}</span>
      <span className="mt-0.5 block text-xs text-muted">{wordCountLabel(script.word_count)}</span>
    </button>
  );
}
