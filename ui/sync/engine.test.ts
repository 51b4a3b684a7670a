import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRunCommand } from "@/lib/run-command";
import type { AutoSyncMode, CommandName, LocalDeleteBehavior, MediaItem, SyncStatus } from "@/lib/types";
import { missingFolderPath, SyncEngine } from "./engine";
import { removalAction, type RemovalState } from "./removals";

const item = (id: string, sync_status: SyncStatus, extra: Partial<MediaItem> = {}) =>
  ({ id, site_id: "s", filename: `${id}.jpg`, sync_status, wp_attachment_id: 7, local_path: `/f/${id}.jpg`, ...extra }) as MediaItem;

describe("what removed files lead to", () => {
  const base: RemovalState = { waiting: 1, dialogOpen: false, busy: false, behavior: "ask", autoHeld: false };
  it.each<[string, Partial<RemovalState>, string]>([
    ["nothing waiting", { waiting: 0 }, "none"],
    ["ask", {}, "dialog"],
    ["the dialog already open", { dialogOpen: true }, "none"],
    ["a busy page", { busy: true, behavior: "trash_remote" }, "none"],
    ["download_again", { behavior: "download_again" }, "download_again"],
    ["download_again with many", { behavior: "download_again", waiting: 50 }, "download_again"],
    ["trash_remote with 10", { behavior: "trash_remote", waiting: 10 }, "trash_remote"],
    ["trash_remote with 11 at once", { behavior: "trash_remote", waiting: 11 }, "dialog"],
    ["trash_remote after a failed run", { behavior: "trash_remote", autoHeld: true }, "none"],
    ["ask after a failed run", { autoHeld: true }, "dialog"],
  ])("%s: %s", (_, state, action) => {
    expect(removalAction({ ...base, ...state })).toBe(action);
  });
});

describe("missing sync folder", () => {
  it.each([
    ["The sync folder /media/usb/site is missing. Reconnect the drive or choose the folder again.", "/media/usb/site"],
    ["cURL error 7: Couldn't connect to server", null],
    ["The sync folder x is missing.", null],
  ])("%j names %j", (message, path) => expect(missingFolderPath(message)).toBe(path));
});

/**
 * A page around the engine: the media list, busy label and toasts in memory,
 * and a backend whose commands the test answers (by default at once).
 */
function page({ mode = "push" as AutoSyncMode, behavior = "ask" as LocalDeleteBehavior, items = [] as MediaItem[] } = {}) {
  const state = { site: "s", items, busy: "", mode, behavior, trashView: false, selected: [] as string[] };
  const calls: string[] = [];
  const toasts: string[] = [];
  const handlers: Partial<Record<CommandName, (args: Record<string, unknown>) => Promise<unknown>>> = {};
  const runCommand = createRunCommand({
    invoke: (async (command: CommandName, args: Record<string, unknown>) => {
      calls.push(args.mediaItemId ? `${command} ${String(args.mediaItemId)}` : command);
      const handler = handlers[command];
      if (handler) return handler(args);
      if (command === "list_events") return { items: [], page: 1, per_page: 25, total: 0, total_pages: 1 };
      return ["list_media", "scan_local_folder", "refresh_remote_media", "download_pending", "upload_pending"].includes(command)
        ? state.items
        : state.items.find((candidate) => candidate.id === args.mediaItemId);
    }) as never,
    setBusy: (label) => (state.busy = label),
    showFailure: (message) => toasts.push(`Action failed: ${message}`),
  });
  let engine!: SyncEngine;
  const replace = (next: MediaItem[]) => {
    state.items = next;
    engine.mediaListChanged();
  };
  engine = new SyncEngine({
    runCommand,
    activeSiteId: () => state.site,
    mediaItems: () => state.items,
    replaceMediaList: replace,
    mergeItem: (merged) => replace(state.items.map((candidate) => (candidate.id === merged.id ? merged : candidate))),
    reloadEvents: async (siteId) => {
      await runCommand("list_events", { siteId }, "Loading activity", { quiet: true }).catch(() => undefined);
    },
    syncMode: () => state.mode,
    localDeleteBehavior: () => state.behavior,
    busyLabel: () => state.busy,
    setBusy: (label) => {
      state.busy = label;
      engine.pageChanged();
    },
    conversionPending: () => false,
    inTrashView: () => state.trashView,
    selectMany: (ids) => (state.selected = ids),
    reconcileWithVisible: () => undefined,
    closeFiltersPopover: () => undefined,
    toast: {
      success: (title) => toasts.push(title),
      warning: (title) => toasts.push(title),
      error: (title, description) => toasts.push(`${title}: ${description ?? ""}`),
    },
  });
  const sent = () => calls.filter((call) => call !== "list_events");
  return { state, calls, sent, toasts, handlers, engine };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("pulses", () => {
  it("run the steps of the mode chosen in the form, saved or not", async () => {
    const p = page({ mode: "off" });
    await p.engine.runPulse("remote");
    p.state.mode = "push_pull";
    await p.engine.runPulse("remote");
    await p.engine.runPulse("local");
    expect(p.sent()).toEqual([
      "refresh_remote_media",
      "refresh_remote_media",
      "download_pending",
      "upload_pending",
      "scan_local_folder",
      "upload_pending",
    ]);
  });

  it("end at the first failure without a message", async () => {
    const p = page({ mode: "push_pull" });
    p.handlers.refresh_remote_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    await expect(p.engine.runPulse("remote")).rejects.toThrow("Couldn't connect");
    expect(p.sent()).toEqual(["refresh_remote_media"]);
    expect(p.toasts).toEqual([]);
  });

  it("set aside a late answer for a site that is no longer active", async () => {
    const p = page({ items: [item("a", "synced")] });
    let answer!: (items: MediaItem[]) => void;
    p.handlers.scan_local_folder = () => new Promise((resolve) => (answer = resolve));
    const pulse = p.engine.runPulse("local");
    p.state.site = "t";
    p.state.items = [];
    answer([item("a", "pending_upload")]);
    await pulse;
    expect(p.state.items).toEqual([]);
    expect(p.sent()).toEqual(["scan_local_folder"]);
  });

  it("show the missing folder until a scan succeeds", async () => {
    const p = page();
    p.handlers.scan_local_folder = () =>
      Promise.reject("The sync folder /mnt/photos is missing. Reconnect the drive or choose the folder again.");
    await expect(p.engine.runPulse("local")).rejects.toThrow();
    expect(p.engine.state.getState().missingFolder).toEqual({ siteId: "s", path: "/mnt/photos" });
    expect(p.toasts).toEqual([]);
    delete p.handlers.scan_local_folder;
    await p.engine.runPulse("local");
    expect(p.engine.state.getState().missingFolder).toBeNull();
  });

  it("warn about newly deleted WordPress files, in quiet refreshes too", async () => {
    const p = page({ items: [item("a", "deleted_on_remote"), item("b", "synced"), item("c", "synced")] });
    p.handlers.refresh_remote_media = async () => [
      item("a", "deleted_on_remote"),
      item("b", "deleted_on_remote"),
      item("c", "deleted_on_remote"),
    ];
    await p.engine.runPulse("remote");
    expect(p.toasts).toEqual(["2 files deleted in WordPress"]);
  });
});

describe("user runs beside a pulse", () => {
  it("wait for the running pulse and skip what it already sent", async () => {
    const p = page({ items: [item("a", "pending_upload"), item("b", "pending_upload")] });
    let pulseUpload!: () => void;
    p.handlers.upload_pending = () =>
      new Promise((resolve) => {
        pulseUpload = () => {
          p.state.items = [item("a", "synced"), item("b", "synced")];
          resolve(p.state.items);
        };
      });
    p.engine.pulses.tick("local");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent()).toEqual(["scan_local_folder", "upload_pending"]);

    const run = p.engine.uploadPending("s");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.state.busy).toBe("Uploading local changes");
    expect(p.sent()).toEqual(["scan_local_folder", "upload_pending"]);
    pulseUpload();
    await run;
    expect(p.sent()).toEqual(["scan_local_folder", "upload_pending", "list_media"]);
    expect(p.engine.state.getState().progressItems.map((entry) => entry.status)).toEqual(["done", "done"]);
    expect(p.toasts).toEqual([]);
  });

  it("report a failing download run with what was done before it", async () => {
    const p = page({ items: ["a", "b", "c", "d"].map((id) => item(id, "pending_download")) });
    p.handlers.download_media = async (args) => {
      if (args.mediaItemId === "c") throw "WordPress returned HTTP 500: broken";
      return item(String(args.mediaItemId), "synced");
    };
    await p.engine.downloadPending("s");
    expect(p.toasts).toEqual(["Download failed: 2 files downloaded before the error. WordPress returned HTTP 500: broken"]);
    expect(p.engine.state.getState().progressItems.map((entry) => entry.status)).toEqual([
      "done",
      "done",
      "error",
      "pending",
    ]);
    expect(p.sent().at(-1)).toBe("list_media");
    expect(p.state.busy).toBe("");
  });

  it("fail an upload of a changed file without a local path by its name", async () => {
    const p = page({ items: [item("a", "pending_replace", { local_path: null })] });
    await p.engine.uploadPending("s");
    expect(p.toasts).toEqual(["Upload failed: a.jpg has no local file path."]);
  });
});

describe("files removed from the folder", () => {
  it("ask: the dialog lists them, Not Now keeps it closed for them, a new removal opens it for that one", async () => {
    const p = page({ items: [item("a", "synced"), item("b", "synced")] });
    p.engine.mediaListChanged();
    expect(p.engine.state.getState().removalDialog.open).toBe(false);
    p.state.items = [item("a", "pending_delete"), item("b", "synced")];
    p.engine.mediaListChanged();
    expect(p.engine.state.getState().removalDialog).toEqual({ open: true, itemIds: ["a"] });
    expect(p.engine.pageState().removalDialogOpen).toBe(true);
    p.engine.dismissRemovals();
    p.engine.mediaListChanged();
    expect(p.engine.state.getState().removalDialog.open).toBe(false);
    p.state.items = [item("a", "pending_delete"), item("b", "pending_delete")];
    p.engine.mediaListChanged();
    expect(p.engine.state.getState().removalDialog).toEqual({ open: true, itemIds: ["b"] });
    p.engine.dismissRemovals();

    // Another site's list leaves the dismissals alone; a restored file drops its own.
    p.state.items = [item("x", "synced", { site_id: "t" })];
    p.engine.mediaListChanged();
    expect(p.engine.state.getState().dismissedRemovals).toEqual(["a", "b"]);
    p.state.items = [item("a", "synced"), item("b", "pending_delete")];
    p.engine.mediaListChanged();
    expect(p.engine.state.getState().dismissedRemovals).toEqual(["b"]);
    p.state.items = [item("a", "pending_delete"), item("b", "pending_delete")];
    p.engine.mediaListChanged();
    expect(p.engine.state.getState().removalDialog).toEqual({ open: true, itemIds: ["a"] });
  });

  it("the dialog's buttons act on the items it shows", async () => {
    const p = page({ items: [item("a", "pending_delete"), item("b", "pending_delete", { wp_attachment_id: null })] });
    p.engine.mediaListChanged();
    p.handlers.delete_remote = async (args) => item(String(args.mediaItemId), "trashed");
    await p.engine.moveToTrash(p.engine.state.getState().removalDialog.itemIds);
    expect(p.sent()).toEqual(["delete_remote a"]);
    expect(p.toasts).toEqual(["1 file moved to trash"]);
    expect(p.engine.state.getState().removalDialog.open).toBe(false);
  });

  it("trash_remote: trashes them at once, but asks for more than 10", async () => {
    const p = page({ behavior: "trash_remote", items: [item("a", "pending_delete")] });
    p.handlers.delete_remote = async (args) => item(String(args.mediaItemId), "trashed");
    p.engine.mediaListChanged();
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent()).toEqual(["delete_remote a"]);
    expect(p.toasts).toEqual(["1 file moved to trash"]);

    const many = page({
      behavior: "trash_remote",
      items: Array.from({ length: 11 }, (_, index) => item(`m${index}`, "pending_delete")),
    });
    many.engine.mediaListChanged();
    await vi.advanceTimersByTimeAsync(0);
    expect(many.sent()).toEqual([]);
    expect(many.engine.state.getState().removalDialog.itemIds).toHaveLength(11);
  });

  it("offline: one toast for a run of failures, retried after the next successful refresh", async () => {
    const p = page({ behavior: "download_again", items: [item("a", "pending_delete")] });
    p.handlers.download_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    p.handlers.refresh_remote_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    for (let pulse = 0; pulse < 3; pulse += 1) {
      await p.engine.runPulse("local").catch(() => undefined);
      await p.engine.runPulse("remote").catch(() => undefined);
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(p.sent().filter((call) => call.startsWith("download_media"))).toHaveLength(1);
    expect(p.toasts).toEqual(["Download failed: cURL error 7: Couldn't connect to server"]);

    delete p.handlers.refresh_remote_media;
    await p.engine.runPulse("remote");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent().filter((call) => call.startsWith("download_media"))).toHaveLength(2);
    expect(p.toasts).toHaveLength(1);

    delete p.handlers.download_media;
    p.handlers.download_media = async () => item("a", "synced");
    await p.engine.runPulse("remote");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.toasts.at(-1)).toBe("1 file downloaded again");
    expect(p.state.selected).toEqual(["a"]);
  });
});
