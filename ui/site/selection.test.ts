import { describe, expect, it } from "vitest";
import {
  cardGesture,
  emptySelection,
  reconcileWithList,
  reconcileWithVisible,
  selectMany,
  selectOne,
  toggle,
  type Selection,
} from "./selection";

const sel = (selectedIds: string[], focusedId = selectedIds[0] ?? "", anchorId = focusedId): Selection => ({
  selectedIds,
  focusedId,
  anchorId,
});
const visible = ["a", "b", "c", "d", "e"];
const plain = { shift: false, toggle: false };
const ctrl = { shift: false, toggle: true };
const shift = { shift: true, toggle: false };

describe("card gestures", () => {
  it.each([
    ["a plain click selects the card alone", sel(["a", "b"]), "c", plain, sel(["c"])],
    ["a plain click on the only selected card leaves nothing selected", sel(["b"]), "b", plain, emptySelection],
    ["a plain click on one of several selected takes it out", sel(["a", "b"], "b"), "b", plain, sel(["a"], "a")],
    ["Ctrl adds at the end and focuses the added card", sel(["c"]), "a", ctrl, sel(["c", "a"], "a")],
    ["Ctrl on an unfocused selected card keeps the focus", sel(["a", "b", "c"], "b", "a"), "c", ctrl, sel(["a", "b"], "b")],
    ["Shift with no previous selection selects just the clicked card", emptySelection, "c", shift, sel(["c"], "c", "c")],
    ["Shift selects from the anchor in visible order", sel(["b"], "b"), "d", shift, sel(["b", "c", "d"], "d", "b")],
    ["Shift backwards keeps visible order", sel(["d"], "d"), "b", shift, sel(["b", "c", "d"], "b", "d")],
    ["Shift falls back to the focus when the anchor is hidden", sel(["x", "c"], "c", "x"), "e", shift, sel(["c", "d", "e"], "e", "c")],
    ["Shift with neither anchor nor focus visible selects the card", sel(["x"], "x", "x"), "b", shift, sel(["b"])],
  ])("%s", (_, before, id, modifiers, after) => {
    expect(cardGesture(before, id, visible.indexOf(id), visible, modifiers)).toEqual(after);
  });
});

describe("selection operations", () => {
  it("select one with an empty id clears", () => {
    expect(selectOne("")).toEqual(emptySelection);
  });

  it.each([
    ["keeps order, drops repeats and unknown ids, focuses the first", ["c", "x", "a", "c"], undefined, sel(["c", "a"])],
    ["focuses the given id when kept", ["a", "b", "c"], "b", sel(["a", "b", "c"], "b")],
    ["falls back to the first kept id for a missing focus", ["x", "b", "c"], "x", sel(["b", "c"], "b")],
    ["clears when nothing is kept", ["x", "y"], undefined, emptySelection],
  ])("select many %s", (_, ids, focus, after) => {
    expect(selectMany(ids, new Set(visible), focus)).toEqual(after);
  });

  it("toggling the last selected id clears", () => {
    expect(toggle(sel(["a"]), "a")).toEqual(emptySelection);
  });

  it("removing the focused id by toggle focuses the last selected", () => {
    expect(toggle(sel(["a", "b", "c"], "b"), "b")).toEqual(sel(["a", "c"], "c"));
  });
});

describe("reconcile", () => {
  it("with the list keeps the other two and focuses the first when the focused one is dropped", () => {
    const selection = sel(["a", "b", "c"], "b", "b");
    expect(reconcileWithList(selection, new Set(["c", "a", "z"]))).toEqual(sel(["a", "c"], "a", "a"));
  });

  it("with the list keeps the same selection object when everything survives", () => {
    const selection = sel(["a", "b"], "b", "a");
    expect(reconcileWithList(selection, new Set(["a", "b", "q"]))).toBe(selection);
  });

  it("with the list clears when nothing survives", () => {
    expect(reconcileWithList(sel(["a"]), new Set())).toEqual(emptySelection);
  });

  it.each([
    ["keeps the visible ids and the visible focus", sel(["a", "b", "c"], "c"), ["a", "c"], sel(["a", "c"], "c")],
    ["moves a hidden focus to the first kept id", sel(["a", "b", "c"], "b"), ["c", "a"], sel(["a", "c"], "a")],
    ["clears when none is visible", sel(["a"]), ["b"], emptySelection],
  ])("with the visible items %s", (_, before, shown, after) => {
    expect(reconcileWithVisible(before, new Set(shown))).toEqual(after);
  });
});
