import { describe, expect, it } from "vitest";
import { countWords, readingTimeLabel, wordCountLabel } from "./wordCount";

describe("wordCountLabel and readingTimeLabel", () => {
  it.each([
    [0, "Empty"],
    [1, "1 words · about 1 min"],
    [74, "74 words · about 1 min"],
    [224, "224 words · about 1 min"],
    [225, "225 words · about 2 min"],
    [1500, "1500 words · about 10 min"],
  ])("%i words read %j", (words, label) => {
    expect(wordCountLabel(words)).toBe(label);
  });

  it("never estimates less than a minute", () => {
    expect(readingTimeLabel(0)).toBe("about 1 min");
  });
});

describe("the editor's live count", () => {
  it.each([
    ["", 0],
    [" \t\n\r\u000b\f\u00a0\u3000 ", 0],
    ["one", 1],
    ["  two   words  ", 2],
    ["a\u2028b\u2029c\u202fd\u205fe\u1680f\u2000g\u200ah", 8],
    // U+0085 does not separate words in the editor, U+FEFF does (the stored count does the opposite).
    ["one\u0085two", 1],
    ["one\ufefftwo", 2],
    // A lone surrogate or an emoji is a word character like any other.
    ["😀 \ud800", 2],
  ])("%j counts %i", (text, words) => {
    expect(countWords(text)).toBe(words);
  });
});
