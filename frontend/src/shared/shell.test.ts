import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "./api";
import { invoke, listen } from "./shell";

afterEach(() => {
  delete window.__LUMEN_SHELL__;
});

function installShell(overrides: Partial<NonNullable<Window["__LUMEN_SHELL__"]>> = {}) {
  const shell = {
    invoke: vi.fn((_command: string, _args: Record<string, unknown>) => Promise.resolve<unknown>(null)),
    listen: vi.fn((_event: string, _callback: unknown) => Promise.resolve(() => Promise.resolve() as unknown)),
    ...overrides,
  };
  window.__LUMEN_SHELL__ = shell;
  return shell;
}

describe("command client", () => {
  it("voiceStatus calls voice_status with no arguments and hands the answer on as it is", async () => {
    const answer = { state: "mic_failed", message: "No microphone found." };
    const shell = installShell({ invoke: vi.fn(() => Promise.resolve(answer)) });
    await expect(api.voiceStatus()).resolves.toBe(answer);
    expect(shell.invoke).toHaveBeenCalledExactlyOnceWith("voice_status", {});
  });

  it.each([["Voice tracking isn't available."], [""], [{ code: 3 }], [undefined]])(
    "rejects with the raw failure value %j",
    async (failure) => {
      installShell({ invoke: vi.fn(() => Promise.reject(failure)) });
      await expect(api.voiceStatus()).rejects.toBe(failure);
    },
  );

  it("rejects rather than throws when the page runs without the shell", async () => {
    expect(window.__LUMEN_SHELL__).toBeUndefined();
    await expect(invoke("voice_status")).rejects.toBe("the command channel is not available");
    await expect(listen("voice", () => {})).rejects.toBe("the command channel is not available");
  });
});

describe("event subscription", () => {
  it("passes the shell's events to the handler and releases through the shell", async () => {
    const release = vi.fn(() => Promise.resolve());
    let deliver: ((event: unknown) => void) | undefined;
    const shell = installShell({
      listen: vi.fn((_event: string, callback: (event: never) => void) => {
        deliver = callback as (event: unknown) => void;
        return Promise.resolve(release);
      }),
    });
    const handler = vi.fn();
    const unlisten = await listen("voice", handler);
    expect(shell.listen).toHaveBeenCalledWith("voice", expect.any(Function));

    const event = { event: "voice", id: 4, payload: { state: "ready" } };
    deliver?.(event);
    expect(handler).toHaveBeenCalledExactlyOnceWith(event);

    unlisten();
    expect(release).toHaveBeenCalledOnce();
  });

  it("a release the shell fails to carry out raises no unhandled rejection", async () => {
    installShell({ listen: vi.fn(() => Promise.resolve(() => Promise.reject("gone"))) });
    const unlisten = await listen("voice", () => {});
    expect(() => unlisten()).not.toThrow();
    // Vitest fails the run on an unhandled rejection; give it the chance to surface.
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});
