import { describe, expect, it } from "vitest";
import type { MediaItem } from "@/lib/types";
import {
  extensionOf,
  hasLocalChanges,
  importablePaths,
  offeredSelectionActions,
  replacementPlan,
  selectionPlan,
  selectionSpec,
  showsLocalOnlyNote,
  singleEntries,
  visibleSelected,
} from "./action-rules";

let next = 0;
const item = (fields: Partial<MediaItem> = {}) =>
  ({
    id: `i${++next}`,
    site_id: "s",
    filename: "photo.jpg",
    mime_type: "image/jpeg",
    sync_status: "synced",
    wp_attachment_id: 7,
    local_path: "/sync/photo.jpg",
    remote_url: "http://127.0.0.1/photo.jpg",
    ignored_status: null,
    ...fields,
  }) as MediaItem;

const active = () => item();
const localOnly = () => item({ wp_attachment_id: null, remote_url: null, sync_status: "pending_upload" });
const trashed = () => item({ sync_status: "trashed" });
const remoteDeleted = () => item({ sync_status: "deleted_on_remote", wp_attachment_id: null, remote_url: null });

const shown = (entries: ReturnType<typeof singleEntries>) =>
  entries.map((entry) => `${entry.label}${entry.disabled ? " (off)" : ""}${entry.separatorAfter ? " |" : ""}`);

describe("single-item entries", () => {
  it("lists each surface's entries in its order, with its enabling", () => {
    const changed = item({ sync_status: "pending_replace" });
    expect(shown(singleEntries(changed, "menu", false))).toEqual([
      "Show in Folder",
      "Open URL |",
      "Accept Difference |",
      "Replace File",
      "Download",
      "Move to Trash",
    ]);
    expect(shown(singleEntries(localOnly(), "menu", false))).toEqual([
      "Show in Folder",
      "Open URL (off) |",
      "Accept Difference |",
      "Upload",
      "Download (off)",
      "Move to Trash (off)",
    ]);
    // The popover puts the remote-deleted entries before "Accept Difference".
    expect(shown(singleEntries(remoteDeleted(), "popover", false))).toEqual([
      "Delete Local Copy",
      "Upload Again",
      "Accept Difference",
    ]);
    expect(shown(singleEntries(remoteDeleted(), "panel", false))).toEqual([
      "Accept Difference",
      "Delete Local Copy...",
      "Upload Again",
    ]);
    // Only the panel shows the trash entries of an unlinked trashed item, disabled.
    const unlinkedTrash = item({ sync_status: "trashed", wp_attachment_id: null });
    expect(shown(singleEntries(unlinkedTrash, "popover", false))).toEqual([]);
    expect(shown(singleEntries(unlinkedTrash, "panel", false))).toEqual(["Restore (off)", "Delete Permanently... (off)"]);
    expect(shown(singleEntries(trashed(), "menu", false)).slice(2)).toEqual(["Restore", "Delete Permanently"]);
    // The panel's Download is held back only while busy, the others also without a URL.
    const noUrl = item({ sync_status: "ignored", remote_url: null });
    expect(shown(singleEntries(noUrl, "panel", false))).toEqual(["Resume Tracking", "Replace File...", "Download", "Move to Trash..."]);
    expect(shown(singleEntries(noUrl, "popover", false))).toEqual(["Resume Tracking", "Replace File", "Download (off)", "Move to Trash"]);
    expect(shown(singleEntries(localOnly(), "popover", false)).slice(1)).toEqual(["Replace File (off)", "Download (off)", "Move to Trash (off)"]);
  });

  it("disables every acting entry while busy but keeps Show in Folder and Open URL", () => {
    for (const subject of [active(), localOnly(), trashed(), remoteDeleted()]) {
      for (const surface of ["menu", "popover", "panel"] as const) {
        const entries = singleEntries(subject, surface, true);
        const acting = entries.filter((entry) => entry.action !== "show-in-folder" && entry.action !== "open-url");
        expect(acting.every((entry) => entry.disabled)).toBe(true);
      }
    }
    expect(shown(singleEntries(active(), "menu", true)).slice(0, 2)).toEqual(["Show in Folder", "Open URL |"]);
  });

  it("knows when a download would overwrite local changes", () => {
    const cases: Array<[Partial<MediaItem>, boolean]> = [
      [{ sync_status: "pending_replace" }, true],
      [{ sync_status: "conflict" }, true],
      [{ sync_status: "ignored", ignored_status: "conflict" }, true],
      [{ sync_status: "ignored", ignored_status: "pending_replace" }, true],
      [{ sync_status: "ignored", ignored_status: "pending_download" }, false],
      [{ sync_status: "synced", ignored_status: "conflict" }, false],
      [{ sync_status: "pending_download" }, false],
    ];
    for (const [fields, expected] of cases) expect(hasLocalChanges(item(fields))).toBe(expected);
  });
});

describe("selection actions", () => {
  it("offers the actions with eligible items, in order, and counts skipped ones in the confirmation", () => {
    const mixed = [active(), active(), active(), localOnly(), localOnly()];
    expect(offeredSelectionActions(mixed).map((spec) => spec.label)).toEqual(["Move Selected to Trash"]);
    const move = selectionSpec("move-to-trash");
    const plan = selectionPlan(move, mixed);
    expect(plan.eligible).toHaveLength(3);
    expect(move.confirmation?.(plan.eligible.length, plan.skipped)).toBe(
      "Move 3 selected files to WordPress trash? 2 selected files will be skipped.",
    );
    expect(move.confirmation?.(1, 1)).toBe("Move 1 selected file to WordPress trash? 1 selected file will be skipped.");
    expect(move.confirmation?.(2, 0)).toBe("Move 2 selected files to WordPress trash?");

    expect(offeredSelectionActions([trashed(), trashed()]).map((spec) => spec.label)).toEqual([
      "Restore Selected",
      "Delete Permanently",
    ]);
    expect(offeredSelectionActions([localOnly(), localOnly()])).toEqual([]);
    expect(offeredSelectionActions([remoteDeleted(), trashed(), active()]).map((spec) => spec.button)).toEqual([
      "Restore Selected",
      "Delete Permanently...",
      "Move Selected to Trash...",
      "Delete Local Copies...",
    ]);
  });

  it("writes file/files and copy/copies by count", () => {
    const remove = selectionSpec("delete-permanently");
    expect(remove.confirmation?.(1, 2)).toBe(
      "Permanently delete 1 selected file from WordPress and remove local trash copies? This cannot be undone. 2 selected files will be skipped.",
    );
    expect(remove.failureDescription(2, "WordPress returned HTTP 500: boom")).toBe(
      "2 files deleted before the error. WordPress returned HTTP 500: boom",
    );
    expect(remove.failureDescription(0, "boom")).toBe("boom");
    expect(remove.busyLabel(1)).toBe("Permanently deleting 1 files");

    const local = selectionSpec("delete-local-copies");
    expect(local.confirmation?.(1, 0)).toBe("Delete 1 local copy? The WordPress attachment has already been deleted permanently.");
    expect(local.confirmation?.(3, 0)).toBe("Delete 3 local copies? The WordPress attachments have already been deleted permanently.");
    expect([local.busyLabel(1), local.busyLabel(2)]).toEqual(["Deleting 1 local copy", "Deleting 2 local copies"]);
    expect([local.successTitle(1), local.successTitle(4)]).toEqual(["1 local copy deleted", "4 local copies deleted"]);
    expect(local.failureDescription(1, "x")).toBe("1 local copy deleted before the error. x");

    expect(selectionSpec("restore").successTitle(1)).toBe("1 file restored");
    expect(selectionSpec("restore").confirmation?.(2, 1)).toBe("Restore 2 selected files from WordPress trash?");
    expect(selectionSpec("move-to-trash").failureDescription(1, "x")).toBe("1 file moved before the error. x");
  });

  it("acts only on the selected items that are visible, in selection order", () => {
    const [a, b, c] = [active(), active(), active()];
    expect(visibleSelected([c.id, a.id, b.id], [a, c]).map((entry) => entry.id)).toEqual([c.id, a.id]);
  });

  it("notes skipped local-only files only when they outnumber the remote-deleted ones", () => {
    expect(showsLocalOnlyNote([localOnly(), active()])).toBe(true);
    expect(showsLocalOnlyNote([remoteDeleted(), active()])).toBe(false);
    expect(showsLocalOnlyNote([remoteDeleted(), localOnly()])).toBe(true);
  });
});

describe("adding and replacing files", () => {
  it("imports each non-empty path once", () => {
    expect(importablePaths(["/a.jpg", "", "/b.jpg", "/a.jpg"])).toEqual(["/a.jpg", "/b.jpg"]);
    expect(importablePaths(["", ""])).toEqual([]);
  });

  it("reads extensions from the last component of either kind of path", () => {
    const cases: Array<[string, string]> = [
      ["/home/me/Photo.JPG", "jpg"],
      ["C:\\pics.d\\banner.Png", "png"],
      ["/some.dir/README", ""],
      ["archive.tar.gz", "gz"],
    ];
    for (const [path, expected] of cases) expect(extensionOf(path)).toBe(expected);
  });

  it("replaces at once, converts or refuses by the two extensions", () => {
    const jpg = { filename: "photo.jpg", mime_type: "image/jpeg" };
    const cases: Array<[Pick<MediaItem, "filename" | "mime_type">, string, string]> = [
      [jpg, "/new/shot.jpeg", "replace"],
      [jpg, "/new/shot.JPG", "replace"],
      [jpg, "/new/shot.png", "convert png->jpg"],
      [jpg, "/new/shot.webp", "convert webp->jpg"],
      [jpg, "/new/shot.gif", "refuse"],
      [jpg, "/new/no-extension", "replace"],
      [{ filename: "noext", mime_type: "image/png" }, "/new/shot.png", "replace"],
      [{ filename: "notes.txt", mime_type: "text/plain" }, "/new/notes.png", "refuse"],
      [{ filename: "anim.gif", mime_type: "image/gif" }, "/new/anim.png", "refuse"],
    ];
    for (const [target, path, expected] of cases) {
      const plan = replacementPlan(target, path);
      const text = plan.kind === "convert" ? `convert ${plan.sourceExtension}->${plan.targetExtension}` : plan.kind;
      expect(`${path}: ${text}`).toBe(`${path}: ${expected}`);
    }
  });
});
