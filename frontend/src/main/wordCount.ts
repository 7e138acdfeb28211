// Word counts and reading time as the main window shows them.

/** Words per minute of the time estimate. */
export const READING_SPEED_WPM = 150;

export function readingTimeLabel(words: number): string {
  return `about ${Math.max(1, Math.round(words / READING_SPEED_WPM))} min`;
}

/** "Empty" for no words; otherwise the count and the time estimate ("words" also for one). */
export function wordCountLabel(words: number): string {
  return words === 0 ? "Empty" : `${words} words · ${readingTimeLabel(words)}`;
}

// The editor's own white space. It differs from the stored count's set on purpose at two points:
// U+0085 does not separate words here, U+FEFF does.
function isEditorSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/** The live count of the editor: the non-empty pieces between runs of white space. */
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const space = isEditorSpace(text.charCodeAt(i));
    if (!space && !inWord) words++;
    inWord = !space;
  }
  return words;
}
