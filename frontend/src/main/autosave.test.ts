import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Autosave, SAVE_DELAY_MS, SAVE_LONGEST_WAIT_MS, type Edit } from "./autosave";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function saver(answer: () => Promise<unknown> = () => Promise.resolve(null)) {
  const saves: Edit[] = [];
  const autosave = new Autosave((edit) => {
    saves.push(edit);
    return answer();
  });
  return { autosave, saves };
}

describe("Autosave", () => {
  it("sends one save with the last title and body once the edits have been quiet for the delay", () => {
    const { autosave, saves } = saver();
    autosave.edit("T", "a");
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1);
    autosave.edit("T", "ab");
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1);
    autosave.edit("Title", "ab");
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1);
    expect(saves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saves).toEqual([{ title: "Title", body: "ab" }]);
    vi.advanceTimersByTime(10 * SAVE_DELAY_MS);
    expect(saves).toHaveLength(1);
  });

  it("typing without a pause is saved each time it has waited the longest wait, counted from the first unsaved key", () => {
    const KEY_MS = 77;
    const saved: [number, string][] = [];
    const autosave = new Autosave((edit) => {
      saved.push([Date.now() - start, edit.body]);
      return Promise.resolve(null);
    });
    const start = Date.now();
    let body = "";
    // A pause saves after the quiet period, as before: the wait starts again with the next key.
    autosave.edit("T", (body += "a"));
    vi.advanceTimersByTime(1000);
    for (let t = 1000; t < 6000; t += KEY_MS) {
      autosave.edit("T", (body += "b"));
      vi.advanceTimersByTime(KEY_MS);
    }
    // Keys at 1000 + 77 k ms (k = 0 to 64): 26 of them before 3000, the next at 3002, 52 before 5002.
    vi.advanceTimersByTime(10 * SAVE_DELAY_MS);
    expect(saved).toEqual([
      [SAVE_DELAY_MS, "a"],
      [1000 + SAVE_LONGEST_WAIT_MS, "a" + "b".repeat(26)],
      [3002 + SAVE_LONGEST_WAIT_MS, "a" + "b".repeat(52)],
      [5928 + SAVE_DELAY_MS, body],
    ]);
    expect(body).toBe("a" + "b".repeat(65));
  });

  it("flush sends at once, settles after the answer, and leaves nothing for the timer", async () => {
    let answer: (value: unknown) => void = () => {};
    const { autosave, saves } = saver(() => new Promise((resolve) => (answer = resolve)));
    autosave.edit("T", "body");
    let settled = false;
    const flushed = autosave.flush().then(() => (settled = true));
    expect(saves).toEqual([{ title: "T", body: "body" }]);
    await Promise.resolve();
    expect(settled).toBe(false);
    answer(null);
    await flushed;
    expect(settled).toBe(true);
    vi.advanceTimersByTime(10 * SAVE_DELAY_MS);
    expect(saves).toHaveLength(1);
  });

  it("flush with nothing pending sends nothing and settles", async () => {
    const { autosave, saves } = saver();
    await autosave.flush();
    expect(saves).toEqual([]);
  });

  it("flush passes a failed save on, so the caller can stop", async () => {
    const { autosave } = saver(() => Promise.reject("Something went wrong."));
    autosave.edit("T", "b");
    await expect(autosave.flush()).rejects.toBe("Something went wrong.");
  });

  it("close sends the pending edit at once, ignores its failure, and nothing follows", async () => {
    const { autosave, saves } = saver(() => Promise.reject("gone"));
    autosave.edit("T", "b");
    autosave.close();
    expect(saves).toEqual([{ title: "T", body: "b" }]);
    vi.advanceTimersByTime(10 * SAVE_DELAY_MS);
    expect(saves).toHaveLength(1);
    // An unhandled rejection would fail the run.
    await vi.runAllTimersAsync();
  });

  it("drop forgets the pending edit: neither the timer nor a later close sends it", () => {
    const { autosave, saves } = saver();
    autosave.edit("T", "b");
    autosave.drop();
    vi.advanceTimersByTime(10 * SAVE_DELAY_MS);
    autosave.close();
    expect(saves).toEqual([]);
  });

  it("after a failed save the next edit sends the whole title and body again", async () => {
    let fail = true;
    const { autosave, saves } = saver(() => (fail ? Promise.reject("x") : Promise.resolve(null)));
    autosave.edit("T", "b");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    fail = false;
    autosave.edit("T", "bc");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saves).toEqual([
      { title: "T", body: "b" },
      { title: "T", body: "bc" },
    ]);
  });
});
