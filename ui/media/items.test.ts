import { describe, expect, it } from "vitest";
import type { MediaItem } from "@/lib/types";
import { localFileUrl } from "@/lib/bridge";
import { displayPath, relativeMediaPath } from "@/site/items";
import { item as testItem } from "@/testing/backend";
import {
  effectiveStatus,
  formatBytes,
  isImage,
  mediaCounts,
  mediaImageSrc,
  mediaThumbnailSrc,
  statusGroups,
  Thumbnails,
  visibleItems,
  visibleItemsMemo,
  withVersion,
} from "./items";

// An item with no attachment, paths or size unless a test gives them.
const item = (fields: Partial<MediaItem>): MediaItem =>
  testItem("i", fields.sync_status ?? "synced", {
    wp_attachment_id: null,
    local_path: null,
    filename: "photo.jpg",
    filesize: null,
    updated_at: "2026-01-02T00:00:00Z",
    ...fields,
  });

const local = (path: string) => `local:${path}`;
const noLocal = () => "";
const site = { local_root: "/home/u/Sync/" };

describe("isImage", () => {
  it.each([
    ["PHOTO.JPG", null, true],
    ["notes.txt", "image/png", true],
    ["notes.txt", "text/plain", false],
    ["archive", null, false],
    ["vector.svg", "application/octet-stream", true],
    ["clip.jpg.mp4", "video/mp4", false],
  ])("%s with %s is %s", (filename, mime_type, expected) => {
    expect(isImage({ filename, mime_type })).toBe(expected);
  });
});

describe("withVersion", () => {
  it.each([
    ["https://x/a.jpg", "sha256:ab+c/d", "https://x/a.jpg?orbisle_v=sha256%3Aab%2Bc%2Fd"],
    ["https://x/a.jpg?w=300", "v1", "https://x/a.jpg?w=300&orbisle_v=v1"],
    ["https://x/a.jpg", "", "https://x/a.jpg"],
    ["https://x/a.jpg", null, "https://x/a.jpg"],
  ])("%s with %s", (url, version, expected) => expect(withVersion(url, version)).toBe(expected));
});

describe("image sources", () => {
  it.each([
    [
      "remote-only item shows its thumbnail",
      { sync_status: "pending_download", thumbnail_url: "https://x/t.jpg", remote_url: "https://x/a.jpg", remote_hash: "h" },
      "https://x/t.jpg?orbisle_v=h",
    ],
    [
      "local-only item shows its local file with the local hash",
      { sync_status: "pending_upload", local_path: "/r/a.jpg", local_modified_at: "t", local_hash: "lh" },
      "local:/r/a.jpg?orbisle_v=lh",
    ],
    [
      "changed-locally item shows the local file, not the WordPress thumbnail",
      { sync_status: "pending_replace", thumbnail_url: "https://x/t.jpg", remote_url: "https://x/a.jpg", local_path: "/r/a.jpg", local_modified_at: "t" },
      "local:/r/a.jpg?orbisle_v=2026-01-02T00%3A00%3A00Z",
    ],
    [
      "accepted remote-only item shows the thumbnail",
      { sync_status: "ignored", ignored_status: "pending_download", thumbnail_url: "https://x/t.jpg", remote_hash: "h" },
      "https://x/t.jpg?orbisle_v=h",
    ],
    [
      "item never on disk uses the remote file",
      { sync_status: "error", remote_url: "https://x/a.jpg", remote_hash: "h" },
      "https://x/a.jpg?orbisle_v=h",
    ],
    ["non-image has none", { filename: "a.pdf", mime_type: "application/pdf", remote_url: "https://x/a.pdf" }, ""],
  ] as const)("%s", (_, fields, expected) => {
    expect(mediaThumbnailSrc(item(fields as Partial<MediaItem>), local)).toBe(expected);
  });

  it("falls back to the remote source when the local address is unavailable", () => {
    const changed = item({ sync_status: "pending_replace", remote_url: "https://x/a.jpg", remote_hash: "h", local_path: "/r/a.jpg", local_modified_at: "t" });
    expect(mediaImageSrc(changed, noLocal)).toBe("https://x/a.jpg?orbisle_v=h");
  });
});

describe("paths", () => {
  it.each([
    ["remote path wins, slashes trimmed", { remote_path: "/2026/01/a.jpg/" }, "2026/01/a.jpg"],
    ["local path below the root", { local_path: "/home/u/Sync/2026/a.jpg" }, "2026/a.jpg"],
    ["under Trash drops the folder", { local_path: "/home/u/Sync/Trash/2026/a.jpg" }, "2026/a.jpg"],
    ["backslashes count as slashes", { local_path: "\\home\\u\\Sync\\Trash\\a.jpg" }, "a.jpg"],
    ["a folder merely starting with Trash stays", { local_path: "/home/u/Sync/Trashy/a.jpg" }, "Trashy/a.jpg"],
    ["case differs from the root", { local_path: "/home/u/sync/a.jpg", filename: "a.jpg" }, "a.jpg"],
    ["a sibling folder sharing the prefix", { local_path: "/home/u/Sync2/b.jpg", filename: "b.jpg" }, "b.jpg"],
  ])("relativeMediaPath: %s", (_, fields, expected) => {
    expect(relativeMediaPath(item(fields), site)).toBe(expected);
  });

  it.each([
    ["relative path when there is one", { remote_path: "a/b.jpg" }, "a/b.jpg"],
    ["last four components when the relative path is empty", { filename: "", local_path: "/a/b/c/d/e/f.jpg" }, "c/d/e/f.jpg"],
    ["Not mapped without a local path", { filename: "" }, "Not mapped"],
  ])("displayPath: %s", (_, fields, expected) => {
    expect(displayPath(item(fields), null)).toBe(expected);
  });
});

describe("formatBytes", () => {
  it.each([
    [null, "0 B"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
    [5 * 1024 ** 4, "5120.0 GB"],
  ])("%s bytes give %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe("statuses and visibility", () => {
  it.each([
    [{ sync_status: "ignored", ignored_status: "pending_upload" }, "pending_upload"],
    [{ sync_status: "ignored", ignored_status: "" }, "ignored"],
    [{ sync_status: "synced", ignored_status: "pending_upload" }, "synced"],
  ] as const)("effective status of %j is %s", (fields, expected) => {
    expect(effectiveStatus(item(fields as Partial<MediaItem>))).toBe(expected);
  });

  const list = [
    item({ id: "1", filename: "Beach.JPG", sync_status: "synced" }),
    item({ id: "2", filename: "x.png", alt_text: "A sunny BEACH", sync_status: "pending_upload" }),
    item({ id: "3", filename: "old.png", sync_status: "trashed" }),
    item({ id: "4", filename: "y.png", remote_path: "beach/y.png", sync_status: "pending_download" }),
  ];

  it.each([
    ["library hides trashed items", { view: "library", statusFilter: "all", searchText: "" }, ["1", "2", "4"]],
    ["trash shows only trashed items", { view: "trash", statusFilter: "all", searchText: "" }, ["3"]],
    ["search matches name, path and alt text, trimmed, any case", { view: "library", statusFilter: "all", searchText: "  beach " }, ["1", "2", "4"]],
    ["status filter narrows", { view: "library", statusFilter: "pending_upload", searchText: "beach" }, ["2"]],
    ["a trashed filter in the library shows nothing", { view: "library", statusFilter: "trashed", searchText: "" }, []],
  ] as const)("%s", (_, filter, ids) => {
    expect(visibleItems(list, { ...filter, site }).map((found) => found.id)).toEqual(ids);
  });
});

describe("derived once per list", () => {
  const list = [
    item({ id: "1", sync_status: "synced" }),
    item({ id: "2", sync_status: "trashed" }),
    item({ id: "3", sync_status: "pending_upload" }),
  ];
  const filter = { view: "library", statusFilter: "all", searchText: "", site } as const;

  it("gives the same visible array for the same inputs and a new one for a new list or filter", () => {
    const visible = visibleItemsMemo();
    const first = visible(list, filter);
    expect(first.map((found) => found.id)).toEqual(["1", "3"]);
    expect(visible(list, { ...filter })).toBe(first);
    expect(visible([...list], filter)).not.toBe(first);
    expect(visible([...list], { ...filter, searchText: "zz" })).toEqual([]);
  });

  it("shows the list itself when nothing is trashed, never a copy of it", () => {
    const untrashed = list.filter((found) => found.sync_status !== "trashed");
    expect(visibleItems(untrashed, filter)).toBe(untrashed);
    expect(visibleItems(untrashed, { ...filter, view: "trash" })).toEqual([]);
    expect(visibleItems(list, filter).map((found) => found.id)).toEqual(["1", "3"]);
  });

  it("groups a selection by status in order of first occurrence, with counts and the first item of each", () => {
    const selected = [
      item({ id: "a", sync_status: "pending_upload" }),
      item({ id: "b", sync_status: "synced" }),
      item({ id: "c", sync_status: "pending_upload" }),
      item({ id: "d", sync_status: "pending_upload" }),
    ];
    expect(statusGroups(selected).map(({ status, count, first }) => [status, count, first.id])).toEqual([
      ["pending_upload", 3, "a"],
      ["synced", 1, "b"],
    ]);
  });

  it("counts active and trashed items", () => {
    expect(mediaCounts(list)).toEqual({ active: 2, trashed: 1 });
    expect(mediaCounts(list)).toBe(mediaCounts(list));
  });

  it("computes local thumbnails from the desktop's base, and remote ones without it, once per record", () => {
    const local = item({ id: "a", sync_status: "pending_upload", local_path: "/r/a b.jpg", local_modified_at: "t", local_hash: "h" });
    const thumbnails = new Thumbnails();
    expect(thumbnails.of(local)).toBe("");
    let made = 0;
    thumbnails.setLocalFileUrl((path) => {
      made += 1;
      return localFileUrl("http://127.0.0.1:1/__local", path);
    });
    expect(thumbnails.of(local)).toBe("http://127.0.0.1:1/__local/r/a%20b.jpg?orbisle_v=h");
    expect(thumbnails.of(local)).toBe("http://127.0.0.1:1/__local/r/a%20b.jpg?orbisle_v=h");
    expect(made).toBe(1);
    // Another record of the item gets its own source.
    expect(thumbnails.of({ ...local, local_hash: "h2" })).toBe("http://127.0.0.1:1/__local/r/a%20b.jpg?orbisle_v=h2");
    expect(made).toBe(2);
  });
});
