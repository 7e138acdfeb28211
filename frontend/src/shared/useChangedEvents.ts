// Refreshes the page's cache whenever the native side announces `changed`: every query whose key
// begins with a named area is invalidated, and the ones in use are fetched again at once.
import { useEffect } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { listen, type ShellEvent, type Unlisten } from "./shell";

export function invalidateChanged(client: QueryClient, payload: unknown): void {
  if (!Array.isArray(payload)) return;
  for (const area of payload) {
    if (typeof area === "string") void client.invalidateQueries({ queryKey: [area] });
  }
}

export function useChangedEvents(): void {
  const client = useQueryClient();
  useEffect(() => {
    const subscribed: Promise<Unlisten | undefined> = listen("changed", (event: ShellEvent<unknown>) =>
      invalidateChanged(client, event.payload),
    ).catch(() => undefined);
    // Subscribing is itself a call; release once the subscription exists.
    return () => void subscribed.then((unlisten) => unlisten?.());
  }, [client]);
}
