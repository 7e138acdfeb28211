// A short label shown beside its anchor while the pointer rests on it. The label lives in the
// document body, outside every scrolling or clipping box of the anchor, and never takes the pointer.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { tooltipPosition, type TooltipPosition, type TooltipSide } from "./placeTooltip";

export const TOOLTIP_OPEN_DELAY_MS = 400;
export const TOOLTIP_CLOSE_DELAY_MS = 100;

const TOOLTIP_CLASSES =
  "tooltip pointer-events-none fixed z-50 whitespace-nowrap rounded-md bg-sheet px-2 py-1 font-medium text-ink text-xs leading-tight shadow-md ring-1 ring-rule";

export interface TooltipProps {
  content: string;
  placement?: TooltipSide;
  className?: string;
  children: ReactNode;
}

export function Tooltip({ content, placement = "top", className, children }: TooltipProps) {
  const anchorRef = useRef<HTMLSpanElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Each showing has its own number: it remounts the label, so it is measured, placed and animated
  // afresh every time the open delay ends, also while it is still shown.
  const [showing, setShowing] = useState(0);
  const [position, setPosition] = useState<TooltipPosition | null>(null);

  const cancel = useCallback(() => {
    clearTimeout(timer.current);
    timer.current = undefined;
  }, []);

  const hide = useCallback(() => {
    cancel();
    setShowing(0);
    setPosition(null);
  }, [cancel]);

  const onEnter = () => {
    cancel();
    timer.current = setTimeout(() => {
      timer.current = undefined;
      setPosition(null);
      setShowing((n) => n + 1);
    }, TOOLTIP_OPEN_DELAY_MS);
  };

  const onLeave = () => {
    cancel();
    timer.current = setTimeout(hide, TOOLTIP_CLOSE_DELAY_MS);
  };

  useEffect(() => cancel, [cancel]);

  // A press anywhere hides the label at once, before the pressed element's own handlers run.
  useEffect(() => {
    if (showing === 0) return;
    window.addEventListener("pointerdown", hide, { capture: true });
    return () => window.removeEventListener("pointerdown", hide, { capture: true });
  }, [showing, hide]);

  // Placed before the page is painted, from the measured label and anchor.
  useLayoutEffect(() => {
    if (showing === 0 || position !== null) return;
    const tip = tipRef.current;
    const anchor = anchorRef.current;
    if (!tip || !anchor) return;
    const rect = anchor.getBoundingClientRect();
    setPosition(tooltipPosition(placement, rect, tip.offsetWidth, tip.offsetHeight, window.innerWidth, window.innerHeight));
  }, [showing, position, placement]);

  return (
    <span
      ref={anchorRef}
      role="presentation"
      className={className ? `inline-flex ${className}` : "inline-flex"}
      onPointerEnter={onEnter}
      onPointerLeave={onLeave}
    >
      {children}
      {showing > 0 &&
        createPortal(
          <div
            key={showing}
            ref={tipRef}
            role="tooltip"
            className={TOOLTIP_CLASSES}
            style={position ? { left: `${position.left}px`, top: `${position.top}px` } : { opacity: 0 }}
          >
            {content}
          </div>,
          document.body,
        )}
    </span>
  );
}
