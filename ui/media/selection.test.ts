import { describe, expect, it } from "vitest";
import { emptySelection, reconcileWithList } from "./selection";

describe("reconcileWithList", () => {
  it("keeps the surviving ids in order and moves focus to the first when the focused one is gone", () => {
    const selection = { selectedIds: ["a", "b", "c"], focusedId: "b", anchorId: "b" };
    expect(reconcileWithList(selection, new Set(["c", "a", "z"]))).toEqual({
      selectedIds: ["a", "c"],
      focusedId: "a",
      anchorId: "a",
    });
  });

  it("keeps focus and anchor that still exist", () => {
    const selection = { selectedIds: ["a", "b"], focusedId: "b", anchorId: "a" };
    expect(reconcileWithList(selection, new Set(["a", "b"]))).toEqual(selection);
  });

  it("clears when nothing survives", () => {
    const selection = { selectedIds: ["a"], focusedId: "a", anchorId: "a" };
    expect(reconcileWithList(selection, new Set())).toEqual(emptySelection);
  });
});
