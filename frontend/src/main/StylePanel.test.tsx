// The style panel over a shell that answers `appearance` when the test says so and records every
// `save_appearance`.
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { notifyManager, QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient, type Appearance } from "../shared";
import { StylePanel } from "./StylePanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
notifyManager.setScheduler((callback) => callback());

const STORED: Appearance = {
  font_size: 48,
  line_height: 1.4,
  margin: 32,
  font: "sans",
  align: "start",
  bold: false,
  mirror_horizontal: false,
  mirror_vertical: false,
  reading_line: 0.3,
};

function shell() {
  const saved: unknown[] = [];
  let answer: (outcome: { value: Appearance } | { failure: unknown }) => void = () => {};
  window.__LUMEN_SHELL__ = {
    invoke: (command, args) => {
      if (command === "save_appearance") {
        saved.push(args.appearance);
        return Promise.resolve(args.appearance);
      }
      if (command !== "appearance") return Promise.reject(`command ${command} not found`);
      return new Promise((resolve, reject) => {
        answer = (outcome) => ("value" in outcome ? resolve(outcome.value) : reject(outcome.failure));
      });
    },
    listen: () => Promise.resolve(() => {}),
  };
  return { saved, answer: (outcome: Parameters<typeof answer>[0]) => answer(outcome) };
}

const turn = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function openPanel() {
  const server = shell();
  const view = render(
    <QueryClientProvider client={createQueryClient()}>
      <StylePanel onClose={() => {}} />
    </QueryClientProvider>,
  );
  await turn();
  return { server, view };
}

afterEach(() => {
  cleanup();
  delete window.__LUMEN_SHELL__;
});

describe("StylePanel", () => {
  it("draws nothing until the appearance has arrived, then the panel with the stored values", async () => {
    const { server, view } = await openPanel();
    expect(view.container.innerHTML).toBe("");
    server.answer({ value: STORED });
    await turn();
    expect(screen.getByRole("heading", { name: "Text style" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sans" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("draws nothing at all when the appearance never arrived", async () => {
    const { server, view } = await openPanel();
    server.answer({ failure: "Something went wrong." });
    await turn();
    await turn();
    expect(view.container.innerHTML).toBe("");
  });

  it.each([
    ["Sans", { font: "sans" }],
    ["Mono", { font: "mono" }],
    ["Left", { align: "start" }],
    ["Centre", { align: "center" }],
  ])("choosing %s sends all nine fields with %j, also when it is the option already shown", async (option, field) => {
    const { server } = await openPanel();
    server.answer({ value: STORED });
    await turn();
    fireEvent.click(screen.getByRole("button", { name: option }));
    expect(server.saved).toEqual([{ ...STORED, ...field }]);
  });
});
