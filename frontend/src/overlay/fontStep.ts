import type { Appearance } from "../shared";

/** How much one "Smaller text" or "Larger text" press changes the font size, in pixels. */
export const FONT_STEP = 4;
const MIN_FONT_SIZE = 16;
const MAX_FONT_SIZE = 120;

/** The appearance with its font size moved by `step`, kept within the appearance's limits. */
export function steppedFont(appearance: Appearance, step: number): Appearance {
  const font_size = Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, appearance.font_size + step));
  return { ...appearance, font_size };
}
