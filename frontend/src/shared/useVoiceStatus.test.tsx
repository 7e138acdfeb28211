import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { renderHook } from "@testing-library/react";
import { useVoiceStatus } from "./useVoiceStatus";
import type { VoiceStatus } from "./types";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Pending<T> {
  resolve(value: T): void;
  reject(reason: unknown): void;
  promise: Promise<T>;
}

function pending<T>(): Pending<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { resolve, reject, promise };
}

type Callback = (event: { event: string; id: number; payload: unknown }) => void;

// A stand-in for the shell's page interface whose answers and subscriptions the test completes by
// hand, in whatever order the case needs. Like the real one, a removed subscription hears nothing.
function installShell() {
  const order: string[] = [];
  const calls: { command: string; args: unknown; answer: Pending<unknown> }[] = [];
  const subscriptions: { event: string; callback: Callback; ready: Pending<() => Promise<void>> }[] = [];
  let released = 0;
  const live = new Set<Callback>();

  window.__LUMEN_SHELL__ = {
    invoke(command, args) {
      order.push(`invoke ${command}`);
      const answer = pending<unknown>();
      calls.push({ command, args, answer });
      return answer.promise;
    },
    listen(event, callback) {
      order.push(`listen ${event}`);
      const ready = pending<() => Promise<void>>();
      live.add(callback);
      subscriptions.push({ event, callback, ready });
      return ready.promise;
    },
  };

  return {
    order,
    calls,
    subscriptions,
    released: () => released,
    /** Puts subscription `index` in place. */
    subscribe(index = 0) {
      const { callback, ready } = subscriptions[index];
      ready.resolve(() => {
        released += 1;
        live.delete(callback);
        return Promise.resolve();
      });
    },
    /** Delivers an event to every subscription that has not been removed. */
    emit(payload: VoiceStatus, id = 1) {
      for (const { event, callback } of subscriptions) {
        if (live.has(callback)) callback({ event, id, payload });
      }
    },
  };
}

// Lets the promise callbacks queued so far run, inside act() so React applies their updates.
async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

function renderCounted() {
  let renders = 0;
  const hook = renderHook(() => {
    renders += 1;
    return useVoiceStatus();
  });
  return { ...hook, renders: () => renders };
}

afterEach(() => {
  delete window.__LUMEN_SHELL__;
});

const LOADING: VoiceStatus = { state: "loading" };
const READY: VoiceStatus = { state: "ready" };
const FAILED: VoiceStatus = { state: "failed", message: "Voice tracking isn't available." };

describe("useVoiceStatus", () => {
  it("starts idle, subscribes to voice and asks voice_status without waiting for the subscription", async () => {
    const shell = installShell();
    const { result, unmount } = renderCounted();
    expect(result.current).toEqual({ state: "idle" });
    expect(shell.order).toEqual(["listen voice", "invoke voice_status"]);
    expect(shell.calls[0].args).toEqual({});

    // Later renders neither subscribe nor ask again.
    shell.subscribe();
    shell.calls[0].answer.resolve(READY);
    await settle();
    expect(result.current).toEqual(READY);
    expect(shell.order).toHaveLength(2);
    unmount();
  });

  it("keeps an event that comes before the answer and drops the answer", async () => {
    const shell = installShell();
    const { result, unmount } = renderCounted();
    shell.subscribe();
    await settle();
    act(() => shell.emit(READY));
    expect(result.current).toEqual(READY);

    shell.calls[0].answer.resolve(LOADING);
    await settle();
    expect(result.current).toEqual(READY);
    unmount();
  });

  it("mounted during a load, holds idle until the answer loading, then follows the next event", async () => {
    const shell = installShell();
    const { result, unmount } = renderCounted();
    shell.subscribe();
    await settle();
    expect(result.current).toEqual({ state: "idle" });

    shell.calls[0].answer.resolve(LOADING);
    await settle();
    expect(result.current).toEqual(LOADING);

    act(() => shell.emit(FAILED));
    expect(result.current).toEqual(FAILED);
    act(() => shell.emit(READY));
    expect(result.current).toEqual(READY);
    unmount();
  });

  it("takes payloads as they come, without checking them", async () => {
    const shell = installShell();
    const { result, unmount } = renderCounted();
    shell.subscribe();
    await settle();
    const odd = { state: "listening", extra: 1 } as unknown as VoiceStatus;
    act(() => shell.emit(odd));
    expect(result.current).toBe(odd);
    unmount();
  });

  it("leaves the value idle and shows nothing when voice_status fails, and still follows events", async () => {
    const shell = installShell();
    const { result, unmount, renders } = renderCounted();
    shell.subscribe();
    const before = renders();
    shell.calls[0].answer.reject("Something went wrong.");
    await settle();
    expect(result.current).toEqual({ state: "idle" });
    expect(renders()).toBe(before);

    act(() => shell.emit(LOADING));
    expect(result.current).toEqual(LOADING);
    unmount();
  });

  it("uses the answer when the subscription itself fails", async () => {
    const shell = installShell();
    const { result, unmount } = renderCounted();
    shell.subscriptions[0].ready.reject("listen failed");
    shell.calls[0].answer.resolve(LOADING);
    await settle();
    expect(result.current).toEqual(LOADING);
    unmount();
    await settle();
    expect(shell.released()).toBe(0);
  });

  it("releases its subscription on unmount, and a late answer or event changes nothing", async () => {
    const shell = installShell();
    const { result, unmount, renders } = renderCounted();
    shell.subscribe();
    await settle();
    unmount();
    await settle();
    expect(shell.released()).toBe(1);

    const seen = renders();
    shell.calls[0].answer.resolve(READY);
    shell.emit(FAILED);
    await settle();
    expect(renders()).toBe(seen);
    expect(result.current).toEqual({ state: "idle" });
  });

  it("releases a subscription that is set up only after unmount, and ignores what arrives before", async () => {
    const shell = installShell();
    const { result, unmount, renders } = renderCounted();
    unmount();
    const seen = renders();

    // Still subscribed in the shell until the release can run: an event in between is not applied.
    act(() => shell.emit(READY));
    shell.calls[0].answer.resolve(LOADING);
    await settle();
    expect(shell.released()).toBe(0);

    shell.subscribe();
    await settle();
    expect(shell.released()).toBe(1);
    act(() => shell.emit(FAILED));
    expect(renders()).toBe(seen);
    expect(result.current).toEqual({ state: "idle" });
  });

  it("gives each component its own subscription and its own call", async () => {
    const shell = installShell();
    const first = renderCounted();
    const second = renderCounted();
    expect(shell.order).toEqual(["listen voice", "invoke voice_status", "listen voice", "invoke voice_status"]);
    shell.subscribe(0);
    shell.subscribe(1);
    first.unmount();
    await settle();
    expect(shell.released()).toBe(1);

    act(() => shell.emit(READY));
    expect(second.result.current).toEqual(READY);
    second.unmount();
    await settle();
    expect(shell.released()).toBe(2);
  });
});
