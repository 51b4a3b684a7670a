import { describe, expect, it } from "vitest";
import type { MediaItem } from "@/lib/types";
import { item, settings, site } from "@/testing/backend";
import { selectMany, selectOne } from "./selection";
import { createSession } from "./session";
import {
  changeList,
  compareItems,
  newSiteState,
  replacedItems,
  sameRecord,
  select,
  type ListChange,
  type SiteState,
} from "./site-state";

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

  it("merges a delta in list order, keeps equal records, and removing reconciles the selection", () => {
    const delta = (items: MediaItem[], removed: string[] = []): ListChange => ({ kind: "delta", delta: { items, removed } });
    let current = state([record("a"), record("b")]);
    expect(changeList(current, delta([]))).toBe(current);
    expect(changeList(current, delta([record("a")], ["gone"]))).toBe(current);

    const a = current.items[0];
    current = changeList(current, delta([record("b", { updated_at: "t2" }), record("0"), record("c", { sync_status: "conflict" })]));
    expect(current.items.map((found) => `${found.id}:${found.updated_at}`)).toEqual(["c:t1", "0:t1", "a:t1", "b:t2"]);
    expect(current.items[2]).toBe(a);
    // A new status moves the record to its group.
    current = changeList(current, delta([record("c")]));
    expect(current.items.map((found) => found.id)).toEqual(["0", "a", "b", "c"]);

    current = select(current, selectMany(["a", "b"], new Set(["0", "a", "b", "c"]), "b"));
    current = changeList(current, delta([], ["b"]));
    expect(current.items.map((found) => found.id)).toEqual(["0", "a", "c"]);
    expect(current.selection).toEqual({ selectedIds: ["a"], focusedId: "a", anchorId: "a" });
  });
});

describe("list order", () => {
  const named = (filename: string, id = "i", sync_status: MediaItem["sync_status"] = "synced") =>
    item(id, sync_status, { filename });
  it.each<[string, MediaItem, MediaItem]>([
    ["status group before name", named("z.jpg", "i", "conflict"), named("a.jpg", "i", "error")],
    ["the pending groups in their order", named("z", "i", "pending_upload"), named("a", "i", "pending_replace")],
    ["pending downloads before the rest", named("z", "i", "pending_download"), named("a", "i", "trashed")],
    ["ASCII letters folded", named("apple"), named("Banana")],
    ["folded letters after the underscore", named("_x"), named("Ax")],
    ["a prefix first", named("photo"), named("Photo-1")],
    ["bytes beyond ASCII not folded", named("Ä"), named("ä")],
    ["code point order above U+FFFF", named("\uff5e"), named("\u{1F600}")],
    ["the id when the names fold alike", named("A.jpg", "a1"), named("a.jpg", "a2")],
    ["ids by their bytes", named("x", "B"), named("x", "a")],
  ])("%s", (_, first, second) => {
    expect(compareItems(first, second)).toBeLessThan(0);
    expect(compareItems(second, first)).toBeGreaterThan(0);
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
    current = changeList(current, { kind: "delta", delta: { items: [record("b", { alt_text: "other" })], removed: [] } });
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

describe("list versions", () => {
  /** A session over list answers the test gives in order; every request is kept. */
  function versioned() {
    const sent: Array<{ command: string; args: Record<string, unknown> }> = [];
    const answers: unknown[] = [];
    const changed: string[] = [];
    const session = createSession(
      (async (command: string, args: Record<string, unknown>) => {
        sent.push({ command, args });
        return answers.shift();
      }) as never,
      { listChanged: (siteId) => changed.push(siteId), settingsApplied: () => undefined },
    );
    session.setSites([site("s"), site("t")]);
    const since = () => sent.at(-1)?.args.sinceVersion;
    return { session, sent, answers, changed, since };
  }
  const full = (version: string, items: MediaItem[]) => ({ version, full: true, items, removed: [] });
  const delta = (version: string, items: MediaItem[], removed: string[] = []) => ({ version, full: false, items, removed });

  it("sends the version held, merges deltas, and an unchanged delta changes nothing", async () => {
    const { session, answers, changed, since } = versioned();
    session.swap(state([record("a")]), "v1");
    changed.length = 0;
    answers.push(delta("v2", [record("b")]));
    await session.runList("scan_local_folder", "s");
    expect(since()).toBe("v1");
    expect(session.store.getState().site!.items.map((found) => found.id)).toEqual(["a", "b"]);

    const before = session.store.getState().site;
    answers.push(delta("v3", []));
    await session.runList("refresh_remote_media", "s");
    expect(since()).toBe("v2");
    expect(session.store.getState().site).toBe(before);
    answers.push(full("v4", [record("c")]));
    await session.runList("list_media", "s");
    expect(since()).toBe("v3");
    expect(session.store.getState().site!.items.map((found) => found.id)).toEqual(["c"]);
    expect(changed).toEqual(["s", "s"]);
  });

  it("applies an answer to the site it was asked for when another site is active, and sets aside one for a site it no longer holds", async () => {
    const { session, answers, sent, since } = versioned();
    session.swap(state([record("a")]), "s:1");
    const ticket = session.ticket("s");
    session.swap(newSiteState("t", { items: [record("x", { site_id: "t" })], settings: settings("t") }), "t:5");
    expect(session.applyList(ticket, delta("s:2", [record("b")], ["a"]))).toBe(true);
    expect(session.mergeItem(session.ticket("s"), record("b", { alt_text: "late" }))).toBe(true);
    expect(session.core("s")?.items.map((found) => `${found.id}:${found.alt_text}`)).toEqual(["b:late"]);
    expect(session.store.getState().site!.items.map((found) => `${found.id}:${found.alt_text}`)).toEqual(["x:alt x"]);
    // Each site goes on from its own version.
    answers.push(delta("s:3", []));
    await session.runList("list_media", "s");
    expect(sent.at(-1)?.args).toEqual({ siteId: "s", sinceVersion: "s:2" });
    answers.push(delta("t:6", []));
    await session.runList("list_media", "t");
    expect(sent.at(-1)?.args).toEqual({ siteId: "t", sinceVersion: "t:5" });
    expect(since()).toBe("t:5");

    session.forget("s");
    expect(session.applyList(session.ticket("s"), delta("s:4", [record("c")]))).toBeNull();
    expect(session.core("s")).toBeNull();
  });

  it("lowers the version to the one held when a single item's command was sent, or forgets it", async () => {
    const { session, answers, since } = versioned();
    session.swap(state([record("a")]), "v1");
    const sent = session.ticket("s");
    answers.push(delta("v2", [record("a", { updated_at: "t2" })]));
    await session.runList("scan_local_folder", "s");
    session.mergeItem(sent, record("a", { sync_status: "pending_upload" }));
    answers.push(delta("v3", []));
    await session.runList("upload_pending", "s");
    expect(since()).toBe("v1");

    // A whole list came in between: the version sent with may be newer than it.
    const beforeFull = session.ticket("s");
    answers.push(full("v9", [record("a")]));
    await session.runList("list_media", "s");
    session.removeItem(beforeFull, "a");
    answers.push(full("v10", []));
    await session.runList("list_media", "s");
    expect(since()).toBe("");
  });

  it("forgets the version when a delta was taken against one no longer held", async () => {
    const { session, answers, since } = versioned();
    session.swap(state([record("a")]), "v1");
    const early = session.ticket("s");
    answers.push(delta("v2", []));
    await session.runList("scan_local_folder", "s");
    session.applyList(early, delta("v3", [record("b")]));
    expect(session.store.getState().site!.items.map((found) => found.id)).toEqual(["a", "b"]);
    answers.push(full("v4", [record("a"), record("b")]));
    await session.runList("scan_local_folder", "s");
    expect(since()).toBe("");
  });
});
