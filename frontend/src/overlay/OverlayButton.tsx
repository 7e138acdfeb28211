// One button of the overlay's toolbar: an icon with its label as tooltip and accessible name.
import type { ReactNode } from "react";
import { Tooltip } from "../shared";

export interface OverlayButtonProps {
  label: string;
  onClick: () => void;
  children: ReactNode;
}

export function OverlayButton({ label, onClick, children }: OverlayButtonProps) {
  return (
    <Tooltip content={label} placement="bottom">
      <button
        type="button"
        aria-label={label}
        onClick={onClick}
        className="inline-flex size-8 items-center justify-center rounded-lg bg-black/50 text-white hover:bg-white/20"
      >
        {children}
      </button>
    </Tooltip>
  );
}
