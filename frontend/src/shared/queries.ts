// The page's cached data: one key and one hook per kind of data. Keys start with the area name that
// `changed` announces, so invalidating the area's one-element key reaches every key below it.
import { useCallback, useState } from "react";
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { api } from "./api";
import type { ScriptView } from "./types";

export const queryKeys = {
  scripts: ["scripts"] as const,
  script: (id: string | null) => ["scripts", id] as const,
  appearance: ["appearance"] as const,
  update: ["update"] as const,
  updateFailed: ["update", "failed"] as const,
};

export function useScripts() {
  return useQuery({ queryKey: queryKeys.scripts, queryFn: api.scripts });
}

const scriptQuery = (id: string | null) => ({
  queryKey: queryKeys.script(id),
  queryFn: () => api.script(id ?? ""),
  enabled: id !== null,
});

/** One script; with a null id the query is disabled and calls nothing. */
export function useScript(id: string | null) {
  return useQuery(scriptQuery(id));
}

// How the cached copy of a script stood when a hook took its key up: whether it was current (held data
// that nothing had marked stale) and how many answers had filled it by then.
interface TakenUp {
  id: string | null;
  current: boolean;
  answers: number;
}

function takeUp(client: QueryClient, id: string | null): TakenUp {
  const state = id === null ? undefined : client.getQueryState(queryKeys.script(id));
  return {
    id,
    current: state !== undefined && state.data !== undefined && !state.isInvalidated,
    answers: state?.dataUpdateCount ?? 0,
  };
}

/**
 * One script as an editor may open on it. An editor takes its fields from the data once, when it opens,
 * so it must never open on a cached copy older than what was last saved: a copy that was already marked
 * stale when this hook took the key up (by `changed` while no one showed it, by a save sent, by a failed
 * refetch) is withheld until an answer has come in since. A copy that was current then stays given
 * through later refetches, so an open editor is not closed by the refetch its own save causes.
 */
export function useScriptToEdit(id: string | null): ScriptView | undefined {
  const client = useQueryClient();
  const [recorded, setRecorded] = useState(() => takeUp(client, id));
  let takenUp = recorded;
  if (recorded.id !== id) {
    takenUp = takeUp(client, id);
    setRecorded(takenUp);
  }
  // Told of every answer, also one that brings the same data again (the cache then keeps the old
  // object, and an observer of the data alone would not hear of it).
  const { data } = useQuery({ ...scriptQuery(id), notifyOnChangeProps: ["data", "dataUpdatedAt", "isFetching"] });
  if (id === null || data === undefined) return undefined;
  const answers = client.getQueryState(queryKeys.script(id))?.dataUpdateCount ?? 0;
  return takenUp.current || answers > takenUp.answers ? data : undefined;
}

/**
 * Sends a script's title and body. From that moment the cached copy of the script no longer counts as
 * current: a fetch of it still on its way was asked before the save and is dropped, and the copy is
 * marked stale, so an editor opening on it waits for a fetch asked after the save (the `changed` that
 * follows a stored save refetches it at once while it is shown).
 */
export function useSaveScript(): (id: string, title: string, body: string) => Promise<ScriptView> {
  const client = useQueryClient();
  return useCallback(
    (id: string, title: string, body: string) => {
      const filters = { queryKey: queryKeys.script(id), exact: true };
      void client.cancelQueries(filters);
      void client.invalidateQueries({ ...filters, refetchType: "none" });
      return api.saveScript(id, title, body);
    },
    [client],
  );
}

export function useAppearance() {
  return useQuery({ queryKey: queryKeys.appearance, queryFn: api.appearance });
}

/** The version of the update waiting to be installed; null (a value, not missing data) when none waits. */
export function useUpdate() {
  return useQuery({ queryKey: queryKeys.update, queryFn: api.updateReady });
}

/** The newer version that could not be installed as the program last ended; null when none. */
export function useUpdateFailed() {
  return useQuery({ queryKey: queryKeys.updateFailed, queryFn: api.updateFailed });
}
