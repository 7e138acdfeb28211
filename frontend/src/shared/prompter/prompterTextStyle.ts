// The inline style of the prompter's text element, drawn from an Appearance alone.
import type { CSSProperties } from "react";
import { fontStacks } from "../textStyle";
import type { Appearance } from "../types";

export function prompterTextStyle(appearance: Appearance): CSSProperties {
  return {
    fontSize: `${appearance.font_size}px`,
    lineHeight: appearance.line_height,
    fontFamily: fontStacks[appearance.font] ?? fontStacks.sans,
    fontWeight: appearance.bold ? 700 : 500,
    textAlign: appearance.align === "center" ? "center" : "start",
    paddingInline: `${appearance.margin}px`,
  };
}
