// The prompter text's style, drawn from an Appearance: shared by the main window's preview and the
// prompter view.
import type { CSSProperties } from "react";
import type { Appearance } from "./types";

export const fontStacks: Record<string, string> = {
  sans: "var(--font-sans)",
  serif: "var(--font-serif)",
  mono: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
};

export function textStyle(appearance: Appearance): CSSProperties {
  const style: CSSProperties = {
    fontSize: `${appearance.font_size}px`,
    lineHeight: appearance.line_height,
    fontWeight: appearance.bold ? 700 : 500,
    textAlign: appearance.align === "center" ? "center" : "start",
    paddingInline: `${appearance.margin}px`,
  };
  // A font word outside the known three sets no family, so the text inherits the page's.
  if (Object.hasOwn(fontStacks, appearance.font)) style.fontFamily = fontStacks[appearance.font];
  return style;
}
