// The page's cached data: one key and one hook per kind of data. Keys start with the area name that
// `changed` announces, so invalidating the area's one-element key reaches every key below it.
import { useQuery } from "@tanstack/react-query";
import { api } from "./api";

export const queryKeys = {
  scripts: ["scripts"] as const,
  script: (id: string | null) => ["scripts", id] as const,
  appearance: ["appearance"] as const,
  update: ["update"] as const,
};

export function useScripts() {
  return useQuery({ queryKey: queryKeys.scripts, queryFn: api.scripts });
}

/** One script; with a null id the query is disabled and calls nothing. */
export function useScript(id: string | null) {
  return useQuery({
    queryKey: queryKeys.script(id),
    queryFn: () => api.script(id ?? ""),
    enabled: id !== null,
  });
}

export function useAppearance() {
  return useQuery({ queryKey: queryKeys.appearance, queryFn: api.appearance });
}

/** The version of the update waiting to be installed; null (a value, not missing data) when none waits. */
export function useUpdate() {
  return useQuery({ queryKey: queryKeys.update, queryFn: api.updateReady });
}
