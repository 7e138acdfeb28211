// The script an editor may open on: never a cached copy older than the last save sent for it.
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { notifyManager, QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "./query";
import { useSaveScript, useScriptToEdit } from "./queries";
import { invalidateChanged } from "./useChangedEvents";
import type { ScriptView } from "./types";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
notifyManager.setScheduler((callback) => callback());

afterEach(() => {
  cleanup();
  delete window.__LUMEN_SHELL__;
});

const view = (body: string): ScriptView => ({
  id: "a1",
  title: "Keynote",
  body,
  updated_ms: 1,
  display_title: "Keynote",
  word_count: 1,
});

// A back end whose `script` answers the test releases one by one, each with the body stored when
// the back end handled the request (requests are handled in the order they are sent).
function backend() {
  let stored = "old";
  const waiting: (() => void)[] = [];
  window.__LUMEN_SHELL__ = {
    invoke: (command, args) => {
      if (command === "save_script") {
        stored = args.body as string;
        return Promise.resolve(view(stored));
      }
      const body = stored;
      return new Promise((resolve) => waiting.push(() => resolve(view(body))));
    },
    listen: () => Promise.resolve(() => {}),
  };
  return {
    answer: () => act(async () => waiting.shift()?.()),
    waiting: () => waiting.length,
  };
}

let save: ReturnType<typeof useSaveScript> = () => Promise.reject("not mounted");
function Probe({ id }: { id: string | null }) {
  save = useSaveScript();
  const script = useScriptToEdit(id);
  return <p>{script === undefined ? "(withheld)" : script.body}</p>;
}

async function page() {
  const server = backend();
  const client = createQueryClient();
  const shown = render(
    <QueryClientProvider client={client}>
      <Probe id="a1" />
    </QueryClientProvider>,
  );
  const show = (id: string | null) =>
    act(async () =>
      shown.rerender(
        <QueryClientProvider client={client}>
          <Probe id={id} />
        </QueryClientProvider>,
      ),
    );
  await server.answer();
  return { server, client, show, text: () => shown.container.textContent };
}

describe("useScriptToEdit", () => {
  it("gives the cached copy at once when nothing has marked it stale", async () => {
    const { server, show, text } = await page();
    expect(text()).toBe("old");
    await show(null);
    await show("a1");
    expect(text()).toBe("old");
    expect(server.waiting()).toBe(0);
  });

  it.each([
    ["a save sent while no one shows the script, then `changed`", true],
    ["a save sent, before its `changed` has come", false],
  ])("after %s, withholds the old copy until the refetch has answered", async (_, heardChanged) => {
    const { server, client, show, text } = await page();
    await show(null);
    await act(async () => void save("a1", "Keynote", "new"));
    if (heardChanged) await act(async () => invalidateChanged(client, ["scripts"]));
    await show("a1");
    expect(text()).toBe("(withheld)");
    await server.answer();
    expect(text()).toBe("new");
  });

  it("a fetch asked before a save is dropped, and the one asked after it is shown", async () => {
    const { server, client, show, text } = await page();
    // `changed` from elsewhere refetches the shown script; the save goes out before that answer.
    await act(async () => invalidateChanged(client, ["scripts"]));
    expect(server.waiting()).toBe(1);
    await act(async () => void save("a1", "Keynote", "new"));
    await show(null);
    await show("a1");
    await server.answer();
    expect(text()).toBe("(withheld)");
    await server.answer();
    expect(text()).toBe("new");
  });

  it("is released by an answer that brings the same text again", async () => {
    const { server, client, show, text } = await page();
    await show(null);
    await act(async () => invalidateChanged(client, ["scripts"]));
    await show("a1");
    expect(text()).toBe("(withheld)");
    await server.answer();
    expect(text()).toBe("old");
  });

  it("keeps giving a copy it gave, through the shown script's own save and refetch", async () => {
    const { server, client, show, text } = await page();
    // Taken up from the cache this time, not by a first fetch.
    await show(null);
    await show("a1");
    await act(async () => void save("a1", "Keynote", "new"));
    await act(async () => invalidateChanged(client, ["scripts"]));
    expect(text()).toBe("old");
    await server.answer();
    expect(text()).toBe("new");
  });
});
