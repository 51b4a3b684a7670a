import { describe, expect, it } from "vitest";
import type { MediaItem } from "@/lib/types";
import { item, settings } from "@/testing/backend";
import { selectMany, selectOne } from "./selection";
import { createSession } from "./session";
import { changeList, newSiteState, replacedItems, sameRecord, select, type ListChange, type SiteState } from "./site-state";

const record = (id: string, fields: Partial<MediaItem> = {}) =>
  item(id, "synced", { alt_text: `alt ${id}`, updated_at: "t1", ...fields });

function state(items: MediaItem[]): SiteState {
  return newSiteState("s", { items, settings: settings("s") });
}

const replace = (items: MediaItem[]): ListChange => ({ kind: "replace", items });
const copies = (items: MediaItem[]) => items.map((entry) => ({ ...entry }));

describe("list changes", () => {
  it("an unchanged replacement gives back the same state, a changed one keeps the unchanged records", () => {
    const a = record("a");
    const b = record("b");
    const before = state([a, b]);
    expect(changeList(before, replace(copies([a, b])))).toBe(before);

    const after = changeList(before, replace([{ ...a }, { ...b, sync_status: "pending_replace" }, record("c")]));
    expect(after.items[0]).toBe(a);
    expect(after.items[1]).not.toBe(b);
    expect(after.items.map((entry) => `${entry.id}:${entry.sync_status}`)).toEqual(["a:synced", "b:pending_replace", "c:synced"]);
    // The same records in another order are a change, each record kept.
    const reordered = changeList(before, replace(copies([b, a])));
    expect(reordered.items).toEqual([b, a]);
    expect(reordered.items[0]).toBe(b);
  });

  it.each<[string, Partial<MediaItem>, boolean]>([
    ["the same fields", {}, true],
    ["another status", { sync_status: "pending_upload" }, false],
    ["another text set to null", { alt_text: null as unknown as string }, false],
    ["another size", { filesize: 2048 }, false],
  ])("two records with %s are the same: %s", (_, change, same) => {
    const a = record("a");
    expect(sameRecord(a, { ...a, ...change })).toBe(same);
  });

  it("sees a field only one record has", () => {
    const a = record("a");
    expect(sameRecord(a, { ...a, extra: 1 } as MediaItem)).toBe(false);
    expect(replacedItems([a], [{ ...a }])[0]).toBe(a);
  });

  it("merges in place or at the front, an equal record changes nothing, and removing reconciles the selection", () => {
    let current = state([record("a"), record("b")]);
    current = changeList(current, { kind: "merge", item: record("b", { updated_at: "t2" }) });
    current = changeList(current, { kind: "merge", item: record("c") });
    expect(current.items.map((found) => `${found.id}:${found.updated_at}`)).toEqual(["c:t1", "a:t1", "b:t2"]);
    expect(changeList(current, { kind: "merge", item: record("a") })).toBe(current);

    current = select(current, selectMany(["a", "b"], new Set(["a", "b", "c"]), "b"));
    current = changeList(current, { kind: "remove", id: "b" });
    expect(current.selection).toEqual({ selectedIds: ["a"], focusedId: "a", anchorId: "a" });
    expect(changeList(current, { kind: "remove", id: "zz" })).toBe(current);
  });
});

describe("metadata form", () => {
  it("keeps typed text across pulses and reloads the form only for another item or changed stored metadata", () => {
    let current = select(state([record("a"), record("b")]), selectOne("a"));
    expect(current.metadataForm.alt_text).toBe("alt a");

    // A pulse brings a new record of the same item: typing survives, whether
    // or not the stored metadata changed meanwhile.
    current = { ...current, metadataForm: { ...current.metadataForm, alt_text: "typed" } };
    current = changeList(current, replace([record("a", { updated_at: "t2" }), record("b")]));
    expect(current.metadataForm.alt_text).toBe("typed");
    current = changeList(current, replace([record("a", { alt_text: "from WordPress" }), record("b")]));
    expect(current.metadataForm.alt_text).toBe("typed");

    // With nothing unsaved, changed stored metadata reloads the form.
    current = { ...current, metadataForm: { alt_text: "from WordPress", caption: "", description: "" } };
    current = changeList(current, replace([record("a", { alt_text: "edited again" }), record("b")]));
    expect(current.metadataForm.alt_text).toBe("edited again");

    current = select(current, selectMany(["a", "b"], new Set(["a", "b"])));
    expect(current.metadataForm).toEqual({ alt_text: "", caption: "", description: "" });
    current = select(current, selectOne("a"));
    expect(current.metadataForm.alt_text).toBe("edited again");
  });

  it("keeps typed text while the single selected record stays the same", () => {
    let current = select(state([record("a"), record("b")]), selectOne("a"));
    current = { ...current, metadataForm: { ...current.metadataForm, alt_text: "typed" } };
    current = changeList(current, { kind: "merge", item: record("b", { alt_text: "other" }) });
    expect(current.metadataForm.alt_text).toBe("typed");
  });

  it("lets a selection that follows an answer give way to unsaved typing, but never the user's own", () => {
    let current = select(state([record("a"), record("b")]), selectOne("a"));
    current = { ...current, metadataForm: { ...current.metadataForm, caption: "typed" } };
    expect(select(current, selectOne("b"), { byResult: true })).toBe(current);
    // The same item selected by an answer keeps the typing too.
    expect(select(current, selectOne("a"), { byResult: true }).metadataForm.caption).toBe("typed");
    expect(select(current, selectOne("b")).metadataForm.alt_text).toBe("alt b");

    const saved = { ...current, metadataForm: { ...current.metadataForm, caption: "" } };
    expect(select(saved, selectOne("b"), { byResult: true }).selection.selectedIds).toEqual(["b"]);
  });
});

describe("a site loaded again", () => {
  it("keeps the records that did not change", () => {
    const session = createSession((async () => undefined) as never, { listChanged: () => undefined, settingsApplied: () => undefined });
    const a = record("a");
    session.swap(state([a, record("b")]));
    session.swap(state(copies([a, record("b", { sync_status: "pending_upload" })])));
    const items = session.store.getState().site!.items;
    expect(items[0]).toBe(a);
    expect(items[1]?.sync_status).toBe("pending_upload");
  });
});
