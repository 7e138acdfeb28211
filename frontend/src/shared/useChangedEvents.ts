// Refreshes the page's cache whenever the native side announces `changed`: every query whose key
// begins with a named area is invalidated, and the ones in use are fetched again at once.
import { useLayoutEffect } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { listen, type ShellEvent, type Unlisten } from "./shell";

export function invalidateChanged(client: QueryClient, payload: unknown): void {
  if (!Array.isArray(payload)) return;
  for (const area of payload) {
    if (typeof area !== "string") continue;
    const queryKey = [area];
    // A first fetch still on its way may bring what was stored before this change, and the cache
    // would wait for it instead of fetching again: it is dropped, so the refetch goes out.
    void client.cancelQueries({ queryKey, predicate: (query) => query.state.data === undefined });
    void client.invalidateQueries({ queryKey });
  }
}

export function useChangedEvents(): void {
  const client = useQueryClient();
  // Subscribed before any query of the page goes out, those of child components included (their
  // passive effects run before the root's): a change made between a first answer and the
  // subscription would otherwise never be heard.
  useLayoutEffect(() => {
    const subscribed: Promise<Unlisten | undefined> = listen("changed", (event: ShellEvent<unknown>) =>
      invalidateChanged(client, event.payload),
    ).catch(() => undefined);
    // Subscribing is itself a call; release once the subscription exists.
    return () => void subscribed.then((unlisten) => unlisten?.());
  }, [client]);
}
