// The main window over an in-memory back end that behaves like the real one: it handles the page's
// calls (subscriptions included) in the order they are made, every change sends `changed` before the
// command answers, and an event reaches the subscriptions that existed when it was sent. Timers are
// fake so the 400 ms autosave can be stepped.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { notifyManager, QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../shared";
import type { ScriptView } from "../shared";
import { MainApp } from "./MainApp";
import { SAVE_DELAY_MS } from "./autosave";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The cache tells its observers at once rather than on a later timer turn.
notifyManager.setScheduler((callback) => callback());

type Call = [string, Record<string, unknown>];

function backend(initial: ScriptView[]) {
  const scripts = new Map(initial.map((s) => [s.id, s]));
  const calls: Call[] = [];
  const listeners = new Map<number, (event: unknown) => void>();
  let nextListener = 1;
  let clock = 1000;
  let update: string | null = null;
  let notInstalled: string | null = null;
  // Answers that the test releases by hand, per command name.
  const held = new Map<string, (() => void)[]>();
  const hold = new Set<string>();
  // Failures for the next calls of a command, and what happens right after the back end has handled
  // a command's next call (before the page hears its answer or makes its next call).
  const failures = new Map<string, unknown[]>();
  const afterNext = new Map<string, () => void>();

  // Like the shell, the back end picks the subscriptions when it sends; they hear it a moment later.
  const changed = (area: string) => {
    const hearing = [...listeners.values()];
    void Promise.resolve().then(() => {
      for (const listener of hearing) listener({ event: "changed", id: 0, payload: [area] });
    });
  };
  const view = (s: ScriptView) => ({ ...s });
  const newest = () => [...scripts.values()].sort((a, b) => b.updated_ms - a.updated_ms).map(view);

  const answer = (command: string, args: Record<string, unknown>): unknown => {
    switch (command) {
      case "scripts":
        return newest();
      case "script": {
        const found = scripts.get(args.id as string);
        if (!found) throw "That script no longer exists.";
        return view(found);
      }
      case "save_script": {
        const old = scripts.get(args.id as string)!;
        const saved = script(old.id, args.title as string, args.body as string, ++clock);
        scripts.set(saved.id, saved);
        changed("scripts");
        return view(saved);
      }
      case "create_script": {
        const made = script(`new${++clock}`, "", "", clock);
        scripts.set(made.id, made);
        changed("scripts");
        return view(made);
      }
      case "delete_script":
        scripts.delete(args.id as string);
        changed("scripts");
        return null;
      case "update_ready":
        return update;
      case "update_failed":
        return notInstalled;
      case "update_restart":
      case "overlay_open":
        return null;
      case "plugin:dialog|open":
        return "/home/reader/speech.txt";
      default:
        throw `command ${command} not found`;
    }
  };

  window.__LUMEN_SHELL__ = {
    invoke: (command, args) => {
      calls.push([command, args]);
      const run = () => {
        try {
          const failure = failures.get(command)?.shift();
          if (failure !== undefined) throw failure;
          return Promise.resolve(answer(command, args));
        } catch (failure) {
          return Promise.reject(failure);
        } finally {
          const then = afterNext.get(command);
          afterNext.delete(command);
          then?.();
        }
      };
      if (!hold.has(command)) return run();
      return new Promise((resolve, reject) => {
        const queue = held.get(command) ?? [];
        queue.push(() => run().then(resolve, reject));
        held.set(command, queue);
      });
    },
    listen: (_event, callback) => {
      const id = nextListener++;
      listeners.set(id, callback as (event: unknown) => void);
      return Promise.resolve(() => listeners.delete(id));
    },
  };

  return {
    calls,
    sent: (command: string) => calls.filter(([name]) => name === command).map(([, args]) => args),
    hold: (command: string) => hold.add(command),
    release: (command: string) => held.get(command)?.shift()?.(),
    fail: (command: string, failure: unknown) => failures.set(command, [...(failures.get(command) ?? []), failure]),
    afterNext: (command: string, then: () => void) => afterNext.set(command, then),
    stored: (id: string) => scripts.get(id),
    // The updater found a version: stored, then announced.
    offerUpdate: (version: string) => {
      update = version;
      changed("update");
    },
    // The last run could not install this version as it ended.
    notInstalledLastTime: (version: string) => {
      notInstalled = version;
    },
    // A change made elsewhere (another window, another program): stored, then announced.
    replace: (changedScript: ScriptView) => {
      scripts.set(changedScript.id, changedScript);
      changed("scripts");
    },
  };
}

const script = (id: string, title: string, body: string, updated_ms: number): ScriptView => ({
  id,
  title,
  body,
  updated_ms,
  display_title: title,
  word_count: body.split(/\s+/).filter(Boolean).length,
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
// Enough turns for a command, its `changed` and the refetches it causes to run through.
const settleAll = async () => {
  for (let i = 0; i < 20; i++) await settle();
};
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

type Server = ReturnType<typeof backend>;

async function open(scripts: ScriptView[], prepare: (server: Server) => void = () => {}) {
  const server = backend(scripts);
  prepare(server);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MainApp />
    </QueryClientProvider>,
  );
  await settleAll();
  return server;
}

const body = () => screen.getByLabelText("Script") as HTMLTextAreaElement;
const title = () => screen.getByLabelText("Title") as HTMLInputElement;
const type = (field: HTMLInputElement | HTMLTextAreaElement, value: string) => fireEvent.change(field, { target: { value } });

beforeEach(() => vi.useFakeTimers());
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  delete window.__LUMEN_SHELL__;
});

const NO_SCRIPTS_YET = "No scripts yet. Write one or import a text file.";
const A = script("aa", "Keynote", "hello there", 30);
const B = script("bb", "Toast", "raise your glass", 20);

describe("MainApp", () => {
  it("opens the newest script, tints its row, and asks for the list before the script; a click moves the tint", async () => {
    const server = await open([B, A]);
    const names = server.calls.map(([name]) => name);
    expect(names.slice(0, 3).sort()).toEqual(["scripts", "update_failed", "update_ready"]);
    expect(names.slice(3)).toEqual(["script"]);
    expect(title().value).toBe("Keynote");
    expect(screen.getByText("2 words · about 1 min", { selector: "p" })).toBeTruthy();
    // The tint is the class `bg-tint` itself; the other rows only have it under the pointer.
    const rows = () =>
      screen
        .getAllByRole("button")
        .filter((b) => b.closest("nav"))
        .map((r) => [r.textContent, r.getAttribute("aria-current"), r.classList.contains("bg-tint")]);
    expect(rows()).toEqual([
      ["Keynote2 words · about 1 min", "true", true],
      ["Toast3 words · about 1 min", null, false],
    ]);
    fireEvent.click(screen.getByText("Toast"));
    await settleAll();
    expect(rows()).toEqual([
      ["Keynote2 words · about 1 min", null, false],
      ["Toast3 words · about 1 min", "true", true],
    ]);
  });

  it("typing sends one save after 400 ms of quiet, and its own refetch leaves the fields as typed", async () => {
    const server = await open([A]);
    type(body(), "hello there friend");
    await wait(200);
    type(body(), "hello there friends");
    type(title(), "Keynote 2");
    // The quiet period is 400 ms, written out here so that a change of it shows.
    await wait(399);
    expect(server.sent("save_script")).toEqual([]);
    await wait(1);
    await settleAll();
    expect(server.sent("save_script")).toEqual([{ id: "aa", title: "Keynote 2", body: "hello there friends" }]);
    // The refetch of the script after the save brought it back; what the user sees is unchanged.
    expect(server.sent("script").length).toBeGreaterThan(1);
    expect(title().value).toBe("Keynote 2");
    expect(screen.getByText("3 words · about 1 min", { selector: "p" })).toBeTruthy();
    await wait(10 * SAVE_DELAY_MS);
    expect(server.sent("save_script")).toHaveLength(1);
  });

  it("text stored elsewhere after the editor opened replaces neither field, also one never typed in", async () => {
    const server = await open([A]);
    server.replace(script("aa", "Other title", "words from another window entirely", 40));
    await settleAll();
    expect(server.sent("script").length).toBeGreaterThan(1);
    expect(title().value).toBe("Keynote");
    expect(body().value).toBe("hello there");
    // A field the user never typed in shows its default text, so that must stay as opened too.
    expect(body().defaultValue).toBe("hello there");
    expect(screen.getByText("2 words · about 1 min", { selector: "p" })).toBeTruthy();
  });

  it("Start within the delay saves at once and opens the overlay only after the save has answered", async () => {
    const server = await open([A]);
    server.hold("save_script");
    type(body(), "hello again");
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(server.sent("save_script")).toEqual([{ id: "aa", title: "Keynote", body: "hello again" }]);
    await wait(SAVE_DELAY_MS * 2);
    expect(server.sent("overlay_open")).toEqual([]);
    server.release("save_script");
    await settleAll();
    expect(server.sent("overlay_open")).toEqual([{ scriptId: "aa" }]);
    expect(server.sent("save_script")).toHaveLength(1);
  });

  it("a failed Start shows its text in a toast that stays until clicked", async () => {
    const server = await open([A]);
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    await settleAll();
    expect(server.sent("save_script")).toEqual([]);
    expect(server.sent("overlay_open")).toEqual([{ scriptId: "aa" }]);
    // The in-memory back end answers overlay_open with null; make the next one fail.
    window.__LUMEN_SHELL__!.invoke = () => Promise.reject("The overlay isn't available.");
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    await settleAll();
    const toast = screen.getByRole("button", { name: "The overlay isn't available." });
    await wait(60_000);
    fireEvent.click(toast);
    await settle();
    expect(screen.queryByRole("button", { name: "The overlay isn't available." })).toBeNull();
  });

  it("Start is disabled while the body holds no word; a title alone does not enable it", async () => {
    await open([script("cc", "Only a title", " \n\t ", 5)]);
    expect(screen.getByText("Empty", { selector: "p" })).toBeTruthy();
    expect((screen.getByRole("button", { name: "Start" }) as HTMLButtonElement).disabled).toBe(true);
    type(body(), "word");
    expect((screen.getByRole("button", { name: "Start" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("switching rows within the delay saves the old script at once and never again", async () => {
    const server = await open([A, B]);
    type(body(), "hello there, everyone");
    fireEvent.click(screen.getByText("Toast"));
    expect(server.sent("save_script")).toEqual([{ id: "aa", title: "Keynote", body: "hello there, everyone" }]);
    await settleAll();
    expect(title().value).toBe("Toast");
    await wait(10 * SAVE_DELAY_MS);
    expect(server.sent("save_script")).toHaveLength(1);
  });

  it("Delete within the delay sends no save and moves the selection to the newest script left", async () => {
    const server = await open([A, B]);
    type(body(), "last words");
    fireEvent.click(screen.getByRole("button", { name: "Delete script" }));
    expect(screen.getByText("Delete script?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settleAll();
    await wait(10 * SAVE_DELAY_MS);
    expect(server.sent("save_script")).toEqual([]);
    expect(server.sent("delete_script")).toEqual([{ id: "aa" }]);
    expect(title().value).toBe("Toast");
    expect(screen.queryByText("Delete script?")).toBeNull();
  });

  it("Cancel leaves the script and its pending edit alone", async () => {
    const server = await open([A]);
    type(body(), "kept words");
    fireEvent.click(screen.getByRole("button", { name: "Delete script" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await wait(SAVE_DELAY_MS);
    expect(server.sent("delete_script")).toEqual([]);
    expect(server.sent("save_script")).toEqual([{ id: "aa", title: "Keynote", body: "kept words" }]);
  });

  it("deleting the last script shows the empty state", async () => {
    await open([A]);
    fireEvent.click(screen.getByRole("button", { name: "Delete script" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settleAll();
    expect(screen.getByText("What are you saying today?")).toBeTruthy();
    expect(screen.getByText(NO_SCRIPTS_YET)).toBeTruthy();
  });

  it("a refused save under Start sends no overlay_open and shows its text; the next edit saves the whole text and takes the toast away", async () => {
    const server = await open([A]);
    server.fail("save_script", "That script no longer exists.");
    type(body(), "hello again");
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    await settleAll();
    expect(server.sent("save_script")).toEqual([{ id: "aa", title: "Keynote", body: "hello again" }]);
    expect(server.sent("overlay_open")).toEqual([]);
    expect(screen.getByRole("button", { name: "That script no longer exists." })).toBeTruthy();
    expect(body().value).toBe("hello again");
    type(title(), "Keynote!");
    await wait(400);
    await settleAll();
    expect(server.sent("save_script")[1]).toEqual({ id: "aa", title: "Keynote!", body: "hello again" });
    expect(screen.queryByRole("button", { name: "That script no longer exists." })).toBeNull();
  });

  const toastTexts = () => screen.queryAllByRole("button").filter((b) => b.classList.contains("fixed")).map((b) => b.textContent);
  it("a run of refused autosaves shows one toast, kept away once dismissed, and following the run's latest text", async () => {
    const server = await open([A]);
    server.fail("save_script", "Couldn't save the script.");
    server.fail("save_script", { code: 5 });
    server.fail("save_script", "That script no longer exists.");
    type(body(), "one");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    expect(toastTexts()).toEqual(["Couldn't save the script."]);
    type(body(), "one two");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    expect(toastTexts()).toEqual(["Something went wrong."]);
    fireEvent.click(screen.getByRole("button", { name: "Something went wrong." }));
    type(body(), "one two three");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    expect(toastTexts()).toEqual([]);
    // A stored save ends the run; the next refusal is told again.
    type(body(), "one two three four");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    server.fail("save_script", "That script no longer exists.");
    type(body(), "one two three four five");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    expect(server.sent("save_script")).toHaveLength(5);
    expect(toastTexts()).toEqual(["That script no longer exists."]);
  });

  it("a refused save as the editor closes is shown; a stored save of another script, or a toast of another failure, stays", async () => {
    const server = await open([A, B]);
    server.fail("save_script", "That script no longer exists.");
    type(body(), "hello there, everyone");
    fireEvent.click(screen.getByText("Toast"));
    await settleAll();
    expect(toastTexts()).toEqual(["That script no longer exists."]);
    type(body(), "raise your glasses");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    expect(server.stored("bb")?.body).toBe("raise your glasses");
    expect(toastTexts()).toEqual(["That script no longer exists."]);
    // A toast of an import failure is not the refusal's, so the script's stored save leaves it.
    server.fail("save_script", "Couldn't save the script.");
    type(body(), "raise your glasses high");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    server.fail("import_file", "There's no text to import.");
    fireEvent.click(screen.getByRole("button", { name: "Import a text file" }));
    await settleAll();
    type(body(), "raise your glasses higher");
    await wait(SAVE_DELAY_MS);
    await settleAll();
    expect(server.stored("bb")?.body).toBe("raise your glasses higher");
    expect(toastTexts()).toEqual(["There's no text to import."]);
  });

  // Back to a script within the delay of an edit: its editor opens on the edit, however the user left it.
  const toRow = (name: string) => () => fireEvent.click(screen.getByText(name));
  const toNew = () => fireEvent.click(screen.getAllByRole("button", { name: "Write a new script" })[0]);
  it.each([
    ["the body, then a row", () => type(body(), "hello there EDITED"), toRow("Toast"), "Keynote", "hello there EDITED"],
    ["the title, then New", () => type(title(), "EDITED"), toNew, "EDITED", "hello there"],
  ])("an edit of %s within the delay, then back: the editor shows the edit", async (_, edit, leave, keptTitle, keptBody) => {
    const server = await open([A, B]);
    edit();
    leave();
    await settleAll();
    expect(title().value).not.toBe("Keynote");
    fireEvent.click(screen.getByText(keptTitle));
    await settleAll();
    expect([title().value, body().value]).toEqual([keptTitle, keptBody]);
    expect(server.stored("aa")).toMatchObject({ title: keptTitle, body: keptBody });
  });

  it("a new script typed into and left at once reopens on its title and body", async () => {
    const server = await open([A]);
    toNew();
    await settleAll();
    expect(title().value).toBe("");
    type(title(), "Fresh");
    type(body(), "brand new words");
    fireEvent.click(screen.getByText("Keynote"));
    await settleAll();
    fireEvent.click(screen.getByText("Fresh"));
    await settleAll();
    expect([title().value, body().value]).toEqual(["Fresh", "brand new words"]);
    expect(server.sent("save_script")).toHaveLength(1);
  });

  it("a failed delete keeps the confirmation and the script, shows nothing, and the dropped edit waits for the next one", async () => {
    const server = await open([A, B]);
    // Not the first row: clearing the choice would show another script.
    fireEvent.click(screen.getByText("Toast"));
    await settleAll();
    type(body(), "last words");
    fireEvent.click(screen.getByRole("button", { name: "Delete script" }));
    const buttons = screen.getAllByRole("button").length;
    server.fail("delete_script", "Couldn't delete the script.");
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settleAll();
    await wait(10 * SAVE_DELAY_MS);
    expect(server.sent("delete_script")).toEqual([{ id: "bb" }]);
    expect(screen.getByText("Delete script?")).toBeTruthy();
    expect(screen.getAllByRole("button")).toHaveLength(buttons);
    expect(title().value).toBe("Toast");
    expect(server.sent("save_script")).toEqual([]);
    type(body(), "last words, really");
    await wait(400);
    expect(server.sent("save_script")).toEqual([{ id: "bb", title: "Toast", body: "last words, really" }]);
  });

  const startWith = () => fireEvent.click(screen.getByRole("button", { name: "Start" }));
  const importWith = () => fireEvent.click(screen.getByRole("button", { name: "Import a text file" }));
  it.each([
    ["overlay_open", "The overlay isn't available.", "The overlay isn't available.", startWith],
    ["import_file", "There's no text to import.", "There's no text to import.", importWith],
    ["import_file", { code: 7 }, "Something went wrong.", importWith],
    ["overlay_open", "", null, startWith],
    ["import_file", "", null, importWith],
  ])("a failed %s with %j shows the toast %j (null: none); the selection stays", async (command, failure, shown, trigger) => {
    const server = await open([A, B]);
    const buttons = screen.getAllByRole("button").length;
    server.fail(command, failure);
    trigger();
    await settleAll();
    expect(server.sent(command)).toHaveLength(1);
    if (shown === null) {
      // An empty text is no message: no toast, not even an empty one.
      expect(screen.getAllByRole("button")).toHaveLength(buttons);
    } else {
      expect(screen.getByRole("button", { name: shown })).toBeTruthy();
    }
    expect(title().value).toBe("Keynote");
  });

  it("while the list's first load is on its way, the greeting does not say the library is empty; then the newest script opens", async () => {
    const server = await open([B, A], (server) => server.hold("scripts"));
    expect(screen.getByText("What are you saying today?")).toBeTruthy();
    expect(screen.queryByText(NO_SCRIPTS_YET)).toBeNull();
    server.release("scripts");
    await settleAll();
    expect(title().value).toBe("Keynote");
  });

  it("a list whose first load failed counts as empty", async () => {
    await open([A], (server) => server.fail("scripts", "Something went wrong."));
    expect(screen.getByText(NO_SCRIPTS_YET)).toBeTruthy();
    expect(screen.queryByLabelText("Title")).toBeNull();
  });

  it.each([
    ["is still on its way", (server: Server) => server.hold("script")],
    ["failed to load", (server: Server) => server.fail("script", "That script no longer exists.")],
  ])("while the selected script %s, the main area shows the empty state beside the listed scripts", async (_, prepare) => {
    await open([A, B], prepare);
    expect(screen.getByText("What are you saying today?")).toBeTruthy();
    // The library is not empty, and the greeting does not say it is.
    expect(screen.queryByText(NO_SCRIPTS_YET)).toBeNull();
    expect(screen.queryByLabelText("Title")).toBeNull();
    expect(screen.getByText("Keynote")).toBeTruthy();
    expect(screen.getByText("Toast")).toBeTruthy();
  });

  it.each([
    ["Couldn't install the update.", "Couldn't install the update."],
    [{ reason: "signature" }, "Something went wrong."],
  ])("the update notice shows a failed restart's %j as %j under its button", async (failure, shown) => {
    const server = await open([A], (server) => server.offerUpdate("2.4.0"));
    const notice = screen.getByRole("button", { name: /Version 2\.4\.0 is ready/ });
    expect(screen.queryByText(shown)).toBeNull();
    server.fail("update_restart", failure);
    fireEvent.click(notice);
    await settleAll();
    expect(server.sent("update_restart")).toEqual([{}]);
    const line = screen.getByText(shown);
    expect(line.tagName).toBe("P");
    expect(notice.parentElement?.contains(line)).toBe(true);
  });

  it.each([
    ["nothing waits", null, "Couldn't install the update."],
    ["the same version is downloaded again", "2.4.0", "Couldn't install the update."],
    ["a newer version waits", "2.5.0", null],
  ])("an update the last run could not install is shown at once as a refused Restart is, while %s", async (_, waiting, shown) => {
    const server = await open([A], (server) => {
      server.notInstalledLastTime("2.4.0");
      if (waiting) server.offerUpdate(waiting);
    });
    const notice = screen.getByRole("button", { name: new RegExp(`Version ${waiting ?? "2.4.0"} is ready`) });
    if (shown === null) {
      expect(screen.queryByText("Couldn't install the update.")).toBeNull();
      return;
    }
    expect(notice.parentElement?.querySelector("p")?.textContent).toBe(shown);
    // As after a refused Restart, another press answers with the command's own failure.
    server.fail("update_restart", "No update is waiting.");
    fireEvent.click(notice);
    await settleAll();
    expect(notice.parentElement?.querySelector("p")?.textContent).toBe("No update is waiting.");
  });

  // Changes stored elsewhere while the page starts: each lands right after the back end has handled
  // the page's first call of that data, so only a subscription made before that call hears it.
  const renamed = script("aa", "Keynote, final", "hello there", 30);
  const rename = (server: Server) => server.replace(renamed);
  it.each([
    ["the list", "scripts", rename, () => screen.getByText("Keynote, final")],
    ["the script", "script", rename, () => expect(title().value).toBe("Keynote, final")],
    ["the update", "update_ready", (server: Server) => server.offerUpdate("2.4.0"), () => screen.getByText(/2\.4\.0/)],
  ])("a change of %s stored while its first answer is on the way is shown", async (_, command, change, shows) => {
    const server = await open([A], (server) => server.afterNext(command, () => change(server)));
    expect(server.sent(command).length).toBeGreaterThan(1);
    shows();
  });
});
