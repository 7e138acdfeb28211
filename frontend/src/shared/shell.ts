// The typed edge of the shell's page-side interface, `window.__LUMEN_SHELL__`, which the shell injects
// into every page before the page's own scripts. Nothing here adds behaviour: a command call returns
// the shell's promise as it is, rejecting with the raw failure value (a message string for the
// program's own commands).

/** One event as the shell hands it to a subscriber. */
export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** Removes a subscription. */
export type Unlisten = () => void;

interface LumenShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (event: ShellEvent<unknown>) => void): Promise<() => unknown>;
}

declare global {
  interface Window {
    __LUMEN_SHELL__?: LumenShell;
  }
}

// Looked up on every call rather than once at load, so a page opened outside the program (or a test
// that installs its own shell) sees the interface that is there at the time of the call.
function shell(): LumenShell | undefined {
  return typeof window === "undefined" ? undefined : window.__LUMEN_SHELL__;
}

const NO_SHELL = "the command channel is not available";

/** Calls one native command with its named arguments. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const page = shell();
  if (page === undefined) return Promise.reject(NO_SHELL);
  return page.invoke(command, args) as Promise<T>;
}

/**
 * Subscribes to a native event from any source. The promise resolves with the function that removes
 * the subscription once the shell has put it in place.
 */
export function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
  const page = shell();
  if (page === undefined) return Promise.reject(NO_SHELL);
  return page.listen(event, handler as (event: ShellEvent<unknown>) => void).then((release) => () => {
    // Removing a subscription answers nothing anyone waits for; a failure here would only surface
    // as an unhandled rejection in the page.
    Promise.resolve(release()).catch(() => {});
  });
}
