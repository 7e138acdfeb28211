import { describe, expect, it } from "vitest";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    ["That script no longer exists.", "That script no longer exists."],
    ["", ""],
    [{ message: "boom" }, "Something went wrong."],
    [new Error("boom"), "Something went wrong."],
    [42, "Something went wrong."],
    [undefined, "Something went wrong."],
    [null, "Something went wrong."],
  ])("%j shows %j", (failure, shown) => {
    expect(errorText(failure)).toBe(shown);
  });
});
