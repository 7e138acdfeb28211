// The reader's place carried through an edit of the shown text. The place is an offset into the text
// it was taken in; an edit before it would otherwise move the reader by every character added or
// removed. The edit is found as the one changed stretch between the common start and the common end
// of the two texts.
import type { ReadingPlace } from "./TextLayout";

/**
 * Where the character at `offset` of `before` stands in `after`: an edit wholly after it leaves it
 * alone, an edit wholly before it shifts it by the change in length, and an edit that covers it puts
 * it at the nearest character kept (the one after it when both are as near); `covered` says which.
 * An offset at or past the end stays at the end.
 *
 * A text only inserted or only deleted may lie at several places (deleting "b\na" from "a\nb\na\nb" is
 * also deleting "a\nb"); the earliest of them is taken, so the text from the place on stays whole,
 * and a place is covered only where no such reading keeps its character.
 */
export function offsetThroughEdit(offset: number, before: string, after: string): { offset: number; covered: boolean } {
  if (before === after) return { offset, covered: false };
  if (offset >= before.length) return { offset: after.length, covered: false };
  const shorter = Math.min(before.length, after.length);
  let head = 0;
  while (head < shorter && before.charCodeAt(head) === after.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < shorter - head && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) {
    tail++;
  }
  const removed = before.length - tail - head;
  const added = after.length - tail - head;
  // The earliest start of an edit that only inserts or only deletes.
  let earliest = head;
  if (removed === 0 || added === 0) {
    const changed = removed === 0 ? after : before;
    const length = removed + added;
    while (earliest > 0 && before.charCodeAt(earliest - 1) === changed.charCodeAt(earliest - 1 + length)) earliest--;
  }
  const shift = after.length - before.length;
  if (offset < earliest) return { offset, covered: false };
  if (offset >= earliest + removed) return { offset: offset + shift, covered: false };
  if (offset < head) return { offset, covered: false };
  // The character itself is gone: the last kept one before the edit, or the first kept one after it.
  const removedEnd = head + removed;
  const back = head > 0 ? offset - (head - 1) : Infinity;
  const ahead = tail > 0 ? removedEnd - offset : Infinity;
  if (back === Infinity && ahead === Infinity) return { offset: Math.min(offset, after.length), covered: true };
  return { offset: back < ahead ? head - 1 : after.length - tail, covered: true };
}

/**
 * A reading place carried through the edit from `before` to `after`. On a character that stood in for
 * one removed, the distance past the old one means nothing, so the place starts at the character.
 */
export function placeThroughEdit(place: ReadingPlace, before: string, after: string): ReadingPlace {
  const { offset, covered } = offsetThroughEdit(place.offset, before, after);
  return { offset, past: covered ? 0 : place.past };
}
