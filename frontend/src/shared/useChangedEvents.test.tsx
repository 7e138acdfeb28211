import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { notifyManager, QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { createQueryClient } from "./query";
import { queryKeys, useAppearance, useScript, useScripts, useUpdate } from "./queries";
import { useChangedEvents } from "./useChangedEvents";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
notifyManager.setScheduler((callback) => callback());

afterEach(() => {
  cleanup();
  delete window.__LUMEN_SHELL__;
});

function fakeShell() {
  const calls: string[] = [];
  let deliver: ((event: unknown) => void) | undefined;
  let subscribed: (release: () => void) => void = () => {};
  const release = vi.fn();
  window.__LUMEN_SHELL__ = {
    invoke: (command, args) => {
      calls.push(args.id === undefined ? command : `${command} ${String(args.id)}`);
      return Promise.resolve(command === "update_ready" ? null : { command });
    },
    listen: (_event, callback) => {
      deliver = callback as (event: unknown) => void;
      // The subscription is put in place only when the test says so.
      return new Promise((resolve) => (subscribed = () => resolve(release)));
    },
  };
  return {
    calls,
    release,
    subscribe: () => subscribed(release),
    changed: (payload: unknown) => deliver?.({ event: "changed", id: 1, payload }),
  };
}

function Page({ id }: { id: string | null }) {
  useChangedEvents();
  useScripts();
  useScript(id);
  useAppearance();
  useUpdate();
  return null;
}

const turn = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function mount(id: string | null) {
  const shell = fakeShell();
  const client = createQueryClient();
  const view = render(
    <QueryClientProvider client={client}>
      <Page id={id} />
    </QueryClientProvider>,
  );
  await turn();
  return { shell, client, view };
}

const dataOf = (client: QueryClient, key: readonly unknown[]) => client.getQueryData(key);

describe("query keys", () => {
  it("start with the area that changed names", () => {
    expect(queryKeys.scripts).toEqual(["scripts"]);
    expect(queryKeys.script("ab-12")).toEqual(["scripts", "ab-12"]);
    expect(queryKeys.appearance).toEqual(["appearance"]);
    expect(queryKeys.update).toEqual(["update"]);
  });
});

describe("useChangedEvents", () => {
  it("scripts refetches the list and every single script, and nothing else", async () => {
    const { shell } = await mount("a1");
    expect(shell.calls.sort()).toEqual(["appearance", "script a1", "scripts", "update_ready"]);
    shell.calls.length = 0;
    shell.changed(["scripts"]);
    await turn();
    expect(shell.calls.sort()).toEqual(["script a1", "scripts"]);
  });

  it.each([
    [["update"], ["update_ready"]],
    [["appearance"], ["appearance"]],
    [["appearance", "update"], ["appearance", "update_ready"]],
    [["nothing"], []],
    [["script"], []],
    [[], []],
    ["scripts", []],
    [null, []],
  ])("changed %j fetches %j", async (payload, fetched) => {
    const { shell } = await mount("a1");
    shell.calls.length = 0;
    shell.changed(payload);
    await turn();
    expect(shell.calls.sort()).toEqual(fetched);
  });

  it("a null update answer is data, and a null script id calls nothing until it becomes an id", async () => {
    const { shell, client, view } = await mount(null);
    expect(shell.calls).not.toContain("script");
    expect(dataOf(client, queryKeys.update)).toBeNull();
    view.rerender(
      <QueryClientProvider client={client}>
        <Page id="b2" />
      </QueryClientProvider>,
    );
    await turn();
    expect(shell.calls).toContain("script b2");
  });

  it("releases the subscription once it exists, also when the page unmounts first", async () => {
    const { shell, view } = await mount(null);
    view.unmount();
    expect(shell.release).not.toHaveBeenCalled();
    shell.subscribe();
    await turn();
    expect(shell.release).toHaveBeenCalledOnce();
  });
});
