// The left column: actions, brand with its status area, and the script list.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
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
      <ScriptList scripts={scripts} selected={selected} onSelect={onSelect} />
    </aside>
  );
}

// Only the rows in view (and a few beyond, so the keyboard can step on) are drawn; spacers of the
// rows' fixed height stand for the rest, so a library of a thousand scripts opens like a short one.
const ROW_HEIGHT = 64;
const OVERSCAN_ROWS = 8;

function ScriptList({ scripts, selected, onSelect }: Pick<SidebarProps, "scripts" | "selected" | "onSelect">) {
  const listRef = useRef<HTMLElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const update = () => setView({ top: list.scrollTop, height: list.clientHeight || window.innerHeight });
    update();
    list.addEventListener("scroll", update, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    resized?.observe(list);
    return () => {
      list.removeEventListener("scroll", update);
      resized?.disconnect();
    };
  }, []);

  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN_ROWS);
  const last = Math.min(scripts.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN_ROWS);
  return (
    <nav ref={listRef} className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
      {first > 0 && <div aria-hidden="true" style={{ height: `${first * ROW_HEIGHT}px` }} />}
      {scripts.slice(first, last).map((script) => (
        <ScriptRow key={script.id} script={script} selected={script.id === selected} onSelect={onSelect} />
      ))}
      {last < scripts.length && <div aria-hidden="true" style={{ height: `${(scripts.length - last) * ROW_HEIGHT}px` }} />}
    </nav>
  );
}

function ScriptRow({ script, selected, onSelect }: { script: ScriptView; selected: boolean; onSelect: (id: string) => void }) {
  return (
    <button
      type="button"
      aria-current={selected ? "true" : undefined}
      className={`block h-16 w-full rounded-lg px-3 py-2.5 text-left transition ${selected ? "bg-tint" : "hover:bg-tint/60"}`}
      onClick={() => onSelect(script.id)}
    >
      <span className="block truncate font-serif text-[17px] font-medium">{script.display_title || "Untitled script"}</span>
      <span className="mt-0.5 block text-xs text-muted">{wordCountLabel(script.word_count)}</span>
    </button>
  );
}
