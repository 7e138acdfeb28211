import { describe, expect, it } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { createQueryClient } from "./query";

describe("query cache defaults", () => {
  it("keeps fetched data fresh until invalidated and never retries", () => {
    const queries = createQueryClient().getDefaultOptions().queries;
    expect(queries?.staleTime).toBe(Infinity);
    expect(queries?.retry).toBe(false);
  });

  // An observer takes the client's defaults, as the pages' hooks do (fetchQuery would not retry anyway).
  it("reports a failed fetch at once, without a second call", async () => {
    const client = createQueryClient();
    let calls = 0;
    const observer = new QueryObserver(client, {
      queryKey: ["scripts"],
      queryFn: () => {
        calls += 1;
        return Promise.reject("That script no longer exists.");
      },
    });
    const error = await new Promise((resolve) => {
      const release = observer.subscribe((result) => {
        if (result.status === "error") {
          release();
          resolve(result.error);
        }
      });
    });
    expect(error).toBe("That script no longer exists.");
    expect(calls).toBe(1);
  });

  it("does not refetch data it holds until the key is invalidated", async () => {
    const client = createQueryClient();
    let calls = 0;
    const options = { queryKey: ["appearance"], queryFn: () => Promise.resolve(++calls) };
    await client.fetchQuery(options);
    await client.fetchQuery(options);
    expect(calls).toBe(1);
    await client.invalidateQueries({ queryKey: ["appearance"] });
    await client.fetchQuery(options);
    expect(calls).toBe(2);
  });
});
