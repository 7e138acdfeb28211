import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Tooltip, type TooltipSide } from "../../shared";

const BASE = "inline-flex size-9 items-center justify-center rounded-lg transition hover:bg-tint disabled:opacity-40";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  /** The button's only name, also shown as its tooltip. */
  label: string;
  placement?: TooltipSide;
  /** The icon, hidden from assistive technology. */
  children: ReactNode;
}

export function IconButton({ label, placement = "bottom", className, children, ...rest }: IconButtonProps) {
  return (
    <Tooltip content={label} placement={placement}>
      <button type="button" aria-label={label} className={className ? `${BASE} ${className}` : BASE} {...rest}>
        {children}
      </button>
    </Tooltip>
  );
}
