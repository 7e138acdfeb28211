import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { mountPage } from "./mount";
import { createQueryClient, queryClient } from "./query";

// React only flushes renders inside act() when it is told it runs under a test.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = "";
});

describe("mountPage", () => {
  it("renders nothing and reports nothing when the document has no root element", () => {
    document.body.innerHTML = '<div id="app"></div>';
    let rendered = false;
    const Page = () => {
      rendered = true;
      return null;
    };
    expect(mountPage(Page)).toBeNull();
    expect(rendered).toBe(false);
    expect(document.body.innerHTML).toBe('<div id="app"></div>');
  });

  it("renders the page component into root, inside the given query cache", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const client = createQueryClient();
    let seen: unknown = null;
    const Page = () => {
      seen = useQueryClient();
      return <p>page</p>;
    };
    let root: ReturnType<typeof mountPage> = null;
    await act(async () => {
      root = mountPage(Page, document, client);
    });
    expect(root).not.toBeNull();
    expect(seen).toBe(client);
    expect(document.getElementById("root")?.innerHTML).toBe("<p>page</p>");
    await act(async () => root?.unmount());
  });

  it("uses the page's own query cache by default", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    let seen: unknown = null;
    const Page = () => {
      seen = useQueryClient();
      return null;
    };
    let root: ReturnType<typeof mountPage> = null;
    await act(async () => {
      root = mountPage(Page);
    });
    expect(seen).toBe(queryClient);
    await act(async () => root?.unmount());
  });
});
