import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient, type Appearance } from "../shared";
import { OverlayApp } from "./OverlayApp";
import { steppedFont } from "./fontStep";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The prompter needs real layout; here it only shows what it was given, and which mount of it this is.
let prompterMounts = 0;
vi.mock("../shared/prompter/PrompterView", async () => {
  const { useState } = await import("react");
  return {
    PrompterView: ({
      script,
      listening,
      startRequests,
    }: {
      script: { id: string; body: string };
      listening: boolean;
      startRequests: number;
    }) => {
      const [mount] = useState(() => ++prompterMounts);
      return (
        <div data-testid="prompter" data-script={script.id} data-body={script.body} data-mount={mount}
          data-listening={String(listening)} data-start-requests={startRequests} />
      );
    },
  };
});

const APPEARANCE: Appearance = {
  font_size: 118,
  line_height: 1.5,
  margin: 45,
  font: "sans",
  align: "center",
  bold: true,
  mirror_horizontal: false,
  mirror_vertical: false,
  reading_line: 0.15,
};

type Callback = (event: { event: string; id: number; payload: unknown }) => void;

// Answers scripts, the appearance and the voice status at once (scripts in `missing` fail, and
// while `holding` script answers wait for `release`); overlay_script waits for the test.
function installShell() {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const order: string[] = [];
  const listeners = new Map<string, Set<Callback>>();
  const missing = new Set<string>();
  const held: (() => void)[] = [];
  let holding = false;
  let answerOverlayScript: (id: string | null) => void = () => {};
  const scriptAnswer = (id: string) =>
    missing.has(id)
      ? Promise.reject("That script no longer exists.")
      : Promise.resolve({ id, title: "", body: `Body of ${id}`, updated_ms: 0, display_title: "", word_count: 3 });
  window.__LUMEN_SHELL__ = {
    invoke(command, args) {
      calls.push({ command, args });
      order.push(command);
      switch (command) {
        case "overlay_script":
          return new Promise((resolve) => (answerOverlayScript = resolve));
        case "script":
          if (!holding) return scriptAnswer(String(args.id));
          return new Promise((resolve, reject) => held.push(() => scriptAnswer(String(args.id)).then(resolve, reject)));
        case "appearance":
          return Promise.resolve(APPEARANCE);
        case "voice_status":
          return Promise.resolve({ state: "ready" });
        default:
          return Promise.resolve(null);
      }
    },
    listen(event, callback) {
      order.push(`listen ${event}`);
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(callback);
      return Promise.resolve(() => Promise.resolve(set.delete(callback)));
    },
  };
  const emit = async (event: string, payload: unknown) => {
    await act(async () => listeners.get(event)?.forEach((callback) => callback({ event, id: 1, payload })));
    await settle();
  };
  return {
    order,
    missing,
    emit,
    named: (command: string) => calls.filter((call) => call.command === command),
    hold: () => void (holding = true),
    async release() {
      holding = false;
      held.splice(0).forEach((answer) => answer());
      await settle();
    },
    float: (payload: string | null) => emit("float", payload),
    async overlayScript(id: string | null) {
      await act(async () => answerOverlayScript(id));
      await settle();
    },
  };
}

// Lets the script and appearance queries answer and the page render them; the query cache tells
// its observers from a zero-delay timer.
async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
}

async function mount() {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <OverlayApp />
    </QueryClientProvider>,
  );
  await settle();
}

const prompter = () => screen.queryByTestId("prompter");
const press = async (key: string) => {
  await act(async () => fireEvent.keyDown(window, { key }));
};

afterEach(() => {
  cleanup();
  delete window.__LUMEN_SHELL__;
});

describe("the shown script", () => {
  it("takes the overlay_script answer when no float came first", async () => {
    const shell = installShell();
    await mount();
    expect(prompter()).toBeNull();
    await shell.overlayScript("s1");
    expect(prompter()?.dataset.script).toBe("s1");
  });

  it("drops an overlay_script answer that arrives after a float", async () => {
    const shell = installShell();
    await mount();
    await shell.float("s2");
    await shell.overlayScript("s1");
    expect(prompter()?.dataset.script).toBe("s2");
  });

  it("a float with an id turns listening on, even the one shown; a null float empties the page", async () => {
    const shell = installShell();
    await mount();
    await shell.float("s1");
    await press(" ");
    expect(prompter()?.dataset.listening).toBe("false");
    expect(screen.getByRole("button", { name: "Start" })).toBeTruthy();
    await shell.float("s1");
    expect(prompter()?.dataset.listening).toBe("true");
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
    await shell.float(null);
    expect(prompter()).toBeNull();
  });

  it("tells the prompter of each Start for the script it shows, while listening too", async () => {
    const shell = installShell();
    await mount();
    await shell.float("s1");
    const shown = prompter()?.dataset.mount;
    expect(prompter()?.dataset.startRequests).toBe("1");
    await shell.float("s1");
    await shell.float("s1");
    expect(prompter()?.dataset.startRequests).toBe("3");
    expect(prompter()?.dataset.listening).toBe("true");
    expect(prompter()?.dataset.mount).toBe(shown);
  });
});

describe("switching and losing the script", () => {
  it("a script newly shown is fetched afresh, with nothing shown meanwhile, and starts a new prompter", async () => {
    const shell = installShell();
    await mount();
    await shell.float("alpha");
    const first = prompter()?.dataset.mount;
    await shell.float("bravo");
    expect(prompter()?.dataset.script).toBe("bravo");

    // Alpha again: its cached copy is not shown; the page waits for the new answer.
    shell.hold();
    await shell.float("alpha");
    expect(prompter()).toBeNull();
    await shell.release();
    expect(prompter()?.dataset.script).toBe("alpha");
    expect(Number(prompter()?.dataset.mount)).toBeGreaterThan(Number(first) + 1);
    expect(shell.named("script").map((call) => call.args.id)).toEqual(["alpha", "bravo", "alpha"]);

    // The one already shown stays as it is.
    const shown = prompter()?.dataset.mount;
    await shell.float("alpha");
    expect(prompter()?.dataset.mount).toBe(shown);
    expect(shell.named("script")).toHaveLength(3);
  });

  it("a shown script that can no longer be fetched closes the prompter; one that is only changed stays", async () => {
    const shell = installShell();
    await mount();
    await shell.float("alpha");
    const shown = prompter()?.dataset.mount;
    await shell.emit("changed", ["scripts"]);
    expect(prompter()?.dataset.mount).toBe(shown);
    expect(shell.named("script")).toHaveLength(2);
    expect(shell.named("overlay_close")).toHaveLength(0);

    shell.missing.add("alpha");
    await shell.emit("changed", ["scripts"]);
    expect(shell.named("script")).toHaveLength(3);
    expect(prompter()).toBeNull();
    expect(shell.named("overlay_close")).toHaveLength(1);

    // The close's own float empties the page; showing the lost one again closes again.
    await shell.float(null);
    await shell.float("alpha");
    expect(shell.named("overlay_close")).toHaveLength(2);
  });

  it.each(["", "never-a-script"])("an id that never was a script's (%j) closes the prompter", async (id) => {
    const shell = installShell();
    shell.missing.add(id);
    await mount();
    await shell.float(id);
    expect(prompter()).toBeNull();
    expect(shell.named("overlay_close")).toHaveLength(1);
  });

  it("hears `changed` before it asks for anything", async () => {
    const shell = installShell();
    await mount();
    expect(shell.order[0]).toBe("listen changed");
  });
});

describe("the Loading line", () => {
  it.each([
    ["loading", true],
    ["ready", false],
    ["failed", false],
  ])("with the voice status %s is shown: %s", async (state, shown) => {
    const shell = installShell();
    await mount();
    await shell.float("alpha");
    await shell.emit("voice", { state, message: "Voice tracking isn't available." });
    expect(screen.queryByText("Loading") !== null).toBe(shown);
  });
});

describe("keys", () => {
  it("Escape closes and Space toggles also while the page is empty", async () => {
    const shell = installShell();
    await mount();
    await press("Escape");
    expect(shell.named("overlay_close")).toHaveLength(1);
    await press(" ");
    await shell.overlayScript("s1");
    expect(prompter()?.dataset.listening).toBe("false");
  });

  // Space would scroll the text by a page; an Escape left unhandled goes back to the toolkit after
  // it has hidden the window, and the web view then keeps the next key of the window from the page.
  it.each([" ", "Escape"])("%j is taken, its default action prevented", async (key) => {
    installShell();
    await mount();
    const event = new KeyboardEvent("keydown", { key, cancelable: true });
    await act(async () => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
  });
});

describe("font step", () => {
  it.each([
    [118, 4, 120],
    [120, 4, 120],
    [16, -4, 16],
    [17.5, -4, 16],
    [25, -4, 21],
  ])("from %d by %d saves %d", (from, step, saved) => {
    expect(steppedFont({ ...APPEARANCE, font_size: from }, step)).toEqual({ ...APPEARANCE, font_size: saved });
  });

  it("Larger text saves the fetched appearance with the stepped size and changes nothing itself", async () => {
    const shell = installShell();
    await mount();
    await shell.overlayScript("s1");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Larger text" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Larger text" })));
    expect(shell.named("save_appearance").map((call) => call.args.appearance)).toEqual([
      { ...APPEARANCE, font_size: 120 },
      { ...APPEARANCE, font_size: 120 },
    ]);
  });
});
