import { beforeEach, describe, expect, it } from "vitest";
import type { MediaItem } from "@/lib/types";
import { navigate } from "@/shell/sites";
import { initialMediaState, useMediaStore } from "./store";

const item = (id: string, fields: Partial<MediaItem> = {}) =>
  ({
    id,
    site_id: "s",
    filename: `${id}.jpg`,
    mime_type: "image/jpeg",
    sync_status: "synced",
    alt_text: `alt ${id}`,
    caption: "",
    description: "",
    updated_at: "t1",
    ...fields,
  }) as MediaItem;

const media = () => useMediaStore.getState();

beforeEach(() => useMediaStore.setState(initialMediaState));

describe("media store", () => {
  it("keeps typed text across pulses and reloads the form only for another item or changed stored metadata", () => {
    media().replaceList([item("a"), item("b")]);
    media().selectOne("a");
    expect(media().metadataForm.alt_text).toBe("alt a");

    // A pulse brings a new record of the same item: typing survives, whether
    // or not the stored metadata changed meanwhile.
    media().setMetadataForm({ ...media().metadataForm, alt_text: "typed" });
    media().replaceList([item("a", { updated_at: "t2" }), item("b")]);
    expect(media().metadataForm.alt_text).toBe("typed");
    media().replaceList([item("a", { alt_text: "from WordPress" }), item("b")]);
    expect(media().metadataForm.alt_text).toBe("typed");

    // With nothing unsaved, changed stored metadata reloads the form.
    media().setMetadataForm({ alt_text: "from WordPress", caption: "", description: "" });
    media().replaceList([item("a", { alt_text: "edited again" }), item("b")]);
    expect(media().metadataForm.alt_text).toBe("edited again");

    media().pressCard("b", 1, ["a", "b"], { shift: false, toggle: true });
    expect(media().metadataForm).toEqual({ alt_text: "", caption: "", description: "" });
    media().selectOne("a");
    expect(media().metadataForm.alt_text).toBe("edited again");
  });

  it("keeps typed text while the single selected record stays the same", () => {
    const a = item("a");
    media().replaceList([a, item("b")]);
    media().selectOne("a");
    media().setMetadataForm({ ...media().metadataForm, alt_text: "typed" });
    media().mergeItem(item("b", { alt_text: "other" }));
    expect(media().metadataForm.alt_text).toBe("typed");
  });

  it("merges in place or at the front, and removing reconciles the selection", () => {
    media().replaceList([item("a"), item("b")]);
    media().mergeItem(item("b", { updated_at: "t2" }));
    media().mergeItem(item("c"));
    expect(media().mediaItems.map((found) => `${found.id}:${found.updated_at}`)).toEqual(["c:t1", "a:t1", "b:t2"]);
    media().selectMany(["a", "b"], "b");
    media().removeItem("b");
    expect(media().selection).toEqual({ selectedIds: ["a"], focusedId: "a", anchorId: "a" });
  });

  it("computes local thumbnails from the desktop's base, and remote ones without it", () => {
    const local = item("a", { sync_status: "pending_upload", local_path: "/r/a b.jpg", local_modified_at: "t", local_hash: "h" });
    media().replaceList([local]);
    expect(media().thumbnails.get("a")).toBe("");
    media().setLocalFileBase("http://127.0.0.1:1/__local");
    expect(media().thumbnails.get("a")).toBe("http://127.0.0.1:1/__local/r/a%20b.jpg?orbisle_v=h");
  });

  it("switching to the trash resets the status filter and clears the selection", () => {
    media().replaceList([item("a")]);
    media().selectOne("a");
    media().setStatusFilter("pending_upload");
    navigate("activity");
    expect(media().statusFilter).toBe("pending_upload");
    navigate("trash");
    expect(media().statusFilter).toBe("all");
    expect(media().selection.selectedIds).toEqual([]);
  });
});
