import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Tooltip } from "./Tooltip";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const tip = () => screen.queryByRole("tooltip");

function anchor() {
  render(
    <Tooltip content="Text style" placement="bottom">
      <button type="button">T</button>
    </Tooltip>,
  );
  return screen.getByRole("presentation");
}

describe("Tooltip", () => {
  it("shows in the body after 400 ms of rest, placed, and hides 100 ms after the pointer leaves", async () => {
    const wrapper = anchor();
    fireEvent.pointerEnter(wrapper);
    await wait(399);
    expect(tip()).toBeNull();
    await wait(1);
    expect(tip()?.textContent).toBe("Text style");
    expect(tip()?.parentElement).toBe(document.body);
    expect(tip()?.style.left).toMatch(/px$/);
    expect(tip()?.style.opacity).toBe("");
    fireEvent.pointerLeave(wrapper);
    await wait(99);
    expect(tip()).not.toBeNull();
    await wait(1);
    expect(tip()).toBeNull();
  });

  it("never shows when the pointer passes over in less than 400 ms", async () => {
    const wrapper = anchor();
    fireEvent.pointerEnter(wrapper);
    await wait(300);
    fireEvent.pointerLeave(wrapper);
    await wait(1000);
    expect(tip()).toBeNull();
  });

  it("a press hides it at once; it comes back only after leaving and entering again", async () => {
    const wrapper = anchor();
    fireEvent.pointerEnter(wrapper);
    await wait(400);
    fireEvent.pointerDown(screen.getByRole("button"));
    expect(tip()).toBeNull();
    await wait(1000);
    expect(tip()).toBeNull();
    fireEvent.pointerLeave(wrapper);
    fireEvent.pointerEnter(wrapper);
    await wait(400);
    expect(tip()).not.toBeNull();
  });

  it("a press hides it also when the pressed element's own handler stops the event from spreading", async () => {
    render(
      <Tooltip content="Text style">
        <button type="button" onPointerDown={(event) => event.stopPropagation()}>
          T
        </button>
      </Tooltip>,
    );
    fireEvent.pointerEnter(screen.getByRole("presentation"));
    await wait(400);
    expect(tip()).not.toBeNull();
    fireEvent.pointerDown(screen.getByRole("button"));
    expect(tip()).toBeNull();
  });

  it("coming back within 100 ms keeps it shown, and it is placed afresh after another 400 ms", async () => {
    const wrapper = anchor();
    fireEvent.pointerEnter(wrapper);
    await wait(400);
    const first = tip();
    fireEvent.pointerLeave(wrapper);
    await wait(50);
    fireEvent.pointerEnter(wrapper);
    await wait(200);
    expect(tip()).toBe(first);
    await wait(200);
    expect(tip()).not.toBeNull();
    expect(tip()).not.toBe(first);
  });
});
