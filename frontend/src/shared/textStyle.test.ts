import { describe, expect, it } from "vitest";
import { textStyle } from "./textStyle";
import type { Appearance } from "./types";

const base: Appearance = {
  font_size: 25,
  line_height: 1.5,
  margin: 45,
  font: "sans",
  align: "center",
  bold: true,
  mirror_horizontal: false,
  mirror_vertical: false,
  reading_line: 0.15,
};

describe("textStyle", () => {
  it("turns the defaults into the prompter text's style", () => {
    expect(textStyle(base)).toEqual({
      fontSize: "25px",
      lineHeight: 1.5,
      fontFamily: "var(--font-sans)",
      fontWeight: 700,
      textAlign: "center",
      paddingInline: "45px",
    });
  });

  it.each([
    [{ font: "serif" }, { fontFamily: "var(--font-serif)" }],
    [{ font: "mono" }, { fontFamily: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace" }],
    [{ bold: false }, { fontWeight: 500 }],
    [{ align: "start" }, { textAlign: "start" }],
    [{ margin: 0, font_size: 120, line_height: 2.2 }, { paddingInline: "0px", fontSize: "120px", lineHeight: 2.2 }],
  ] as [Partial<Appearance>, object][])("%j gives %j", (change, expected) => {
    expect(textStyle({ ...base, ...change })).toMatchObject(expected);
  });

  it.each(["fantasy", "toString", ""])("sets no family for the unknown font word %j", (font) => {
    const style = textStyle({ ...base, font: font as Appearance["font"] });
    expect(style).not.toHaveProperty("fontFamily");
  });
});
