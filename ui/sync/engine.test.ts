import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRunCommand } from "@/lib/run-command";
import type { AutoSyncMode, LocalDeleteBehavior, MediaItem, SyncStatus } from "@/lib/types";
import { RunCoordinator } from "@/site/runs";
import { createSession, MISSING_FOLDER } from "@/site/session";
import { newSiteState } from "@/site/site-state";
import { FakeBackend, item as record, settings } from "@/testing/backend";
import { SyncEngine } from "./engine";
import { removalAction, type RemovalState } from "./removals";

const item = (id: string, sync_status: SyncStatus, extra: Partial<MediaItem> = {}) =>
  record(id, sync_status, { local_path: `/f/${id}.jpg`, ...extra });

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

/**
 * The engine over the real session and run coordinator, with a backend in
 * memory; site "s" is active with the given mode, delete behaviour and items.
 */
function page({ mode = "push" as AutoSyncMode, behavior = "ask" as LocalDeleteBehavior, items = [] as MediaItem[] } = {}) {
  const backend = new FakeBackend();
  backend.addSite("s", items, { auto_sync_mode: mode, local_delete_behavior: behavior });
  const toasts: string[] = [];
  const trashSelections: string[][] = [];
  let engine!: SyncEngine;
  const runCommand = createRunCommand({
    invoke: backend.invoke,
    showFailure: (message) => toasts.push(`Action failed: ${message}`),
    failed: (_command, args, failure) => session.noteFailure(args, failure),
  });
  const runs = new RunCoordinator({ changed: () => engine.runsChanged() });
  const session = createSession(runCommand, {
    listChanged: (siteId) => engine.listChanged(siteId),
    settingsApplied: (siteId) => engine.settingsApplied(siteId),
  });
  engine = new SyncEngine({
    session,
    runs,
    runCommand,
    toast: {
      success: (title) => toasts.push(title),
      warning: (title) => toasts.push(title),
      error: (title, description) => toasts.push(`${title}: ${description ?? ""}`),
    },
    selectAfterTrash: (_siteId, ids) => trashSelections.push([...ids]),
  });
  session.setSites(backend.sites);
  session.swap(newSiteState("s", { items: backend.items.get("s") ?? [], settings: settings("s", { auto_sync_mode: mode, local_delete_behavior: behavior }) }));
  const state = () => session.store.getState().site!;
  /** The backend's items of site "s" change to `next`. */
  const backendItems = (next: MediaItem[]) => backend.items.set("s", next.map((entry) => ({ ...entry, site_id: "s" })));
  return { backend, session, runs, engine, toasts, trashSelections, state, backendItems, sent: () => backend.sent() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("pulses", () => {
  it("run the steps of the mode chosen in the form when they start, saved or not", async () => {
    const p = page({ mode: "off" });
    await p.engine.runPulse("remote");
    p.session.editSettingsForm("s", { auto_sync_mode: "push_pull" });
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
    p.backend.handlers.refresh_remote_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    await expect(p.engine.runPulse("remote")).rejects.toThrow("Couldn't connect");
    expect(p.sent()).toEqual(["refresh_remote_media"]);
    expect(p.toasts).toEqual([]);
    expect(p.runs.canPulse()).toBe(true);
  });

  it("set aside a late answer for a site that is no longer active, and stop there", async () => {
    const p = page({ items: [item("a", "synced")] });
    const scan = p.backend.hold("scan_local_folder");
    const pulse = p.engine.runPulse("local");
    const held = await scan;
    p.session.swap(newSiteState("t", { items: [], settings: settings("t") }));
    p.backendItems([item("a", "pending_upload")]);
    held.answer();
    await pulse;
    expect(p.state().items).toEqual([]);
    expect(p.sent()).toEqual(["scan_local_folder"]);
  });

  it("show the backend's missing-folder refusal by its marker until a scan succeeds", async () => {
    const p = page();
    const refusal = "The sync folder /mnt/photos is missing. Reconnect the drive or choose the folder again.";
    // The same sentence without the marker is an ordinary failure.
    p.backend.handlers.scan_local_folder = () => Promise.reject(refusal);
    await expect(p.engine.runPulse("local")).rejects.toThrow();
    expect(p.state().missingFolder).toBeNull();

    const marked = p.backend.hold("scan_local_folder");
    delete p.backend.handlers.scan_local_folder;
    const pulse = p.engine.runPulse("local");
    (await marked).fail(refusal, MISSING_FOLDER);
    await expect(pulse).rejects.toThrow();
    expect(p.state().missingFolder).toBe(refusal);
    expect(p.toasts).toEqual([]);
    await p.engine.runPulse("local");
    expect(p.state().missingFolder).toBeNull();
  });

  it("warn about newly deleted WordPress files from the site's own list, in quiet refreshes too", async () => {
    const p = page({ items: [item("a", "deleted_on_remote"), item("b", "synced"), item("c", "synced")] });
    p.backendItems(["a", "b", "c"].map((id) => item(id, "deleted_on_remote")));
    await p.engine.runPulse("remote");
    expect(p.toasts).toEqual(["2 files deleted in WordPress"]);
  });

  it("start only between jobs, and a remote tick that found the page busy runs once it is idle", async () => {
    const p = page({ mode: "off" });
    p.engine.start();
    let release!: () => void;
    const job = p.runs.user("s", "Saving metadata", "work", () => new Promise<void>((resolve) => (release = resolve)));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(p.sent()).toEqual([]);
    release();
    await job;
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent()).toEqual(["refresh_remote_media"]);
    p.engine.dispose();
  });

  it("restart the remote period whenever settings are applied, Reset included", async () => {
    const p = page({ mode: "off" });
    p.engine.start();
    await vi.advanceTimersByTimeAsync(8000);
    p.session.applySettings("s", p.state().savedSettings);
    await vi.advanceTimersByTimeAsync(9000);
    expect(p.sent().filter((call) => call === "refresh_remote_media")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(p.sent().filter((call) => call === "refresh_remote_media")).toEqual(["refresh_remote_media"]);
    p.engine.dispose();
  });
});

describe("user runs beside a pulse", () => {
  it("wait for the running pulse and skip what it already sent", async () => {
    const p = page({ items: [item("a", "pending_upload"), item("b", "pending_upload")] });
    const upload = p.backend.hold("upload_pending");
    p.engine.pulses.tick("local");
    const held = await upload;
    expect(p.sent()).toEqual(["scan_local_folder", "upload_pending"]);

    const run = p.engine.uploadPending("s");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.runs.state.getState().job?.label).toBe("Uploading local changes");
    expect(p.sent()).toEqual(["scan_local_folder", "upload_pending"]);
    p.backendItems([item("a", "synced"), item("b", "synced")]);
    held.answer();
    await run;
    expect(p.sent()).toEqual(["scan_local_folder", "upload_pending", "list_media"]);
    // Nothing was uploaded by the run: its entries say so.
    expect(p.runs.state.getState().progress.map((entry) => entry.status)).toEqual(["skipped", "skipped"]);
    expect(p.toasts).toEqual([]);
  });

  it("report a failing download run with what was done before it", async () => {
    const p = page({ items: ["a", "b", "c", "d"].map((id) => item(id, "pending_download")) });
    p.backend.handlers.download_media = async (args) => {
      if (args.mediaItemId === "c") throw "WordPress returned HTTP 500: broken";
      return item(String(args.mediaItemId), "synced", { site_id: "s" });
    };
    await p.engine.downloadPending("s");
    expect(p.toasts).toEqual(["Download failed: 2 files downloaded before the error. WordPress returned HTTP 500: broken"]);
    expect(p.runs.state.getState().progress.map((entry) => entry.status)).toEqual(["done", "done", "error", "pending"]);
    expect(p.sent().at(-1)).toBe("list_media");
    expect(p.runs.busy()).toBe(false);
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
    const replace = (items: MediaItem[]) => p.session.applyList(p.session.ticket("s"), items);
    replace([item("a", "pending_delete"), item("b", "synced")]);
    expect(p.state().removalDialog).toEqual({ open: true, itemIds: ["a"] });
    expect(p.engine.pageState().removalDialogOpen).toBe(true);
    p.engine.dismissRemovals("s");
    p.engine.listChanged("s");
    expect(p.state().removalDialog.open).toBe(false);
    replace([item("a", "pending_delete"), item("b", "pending_delete")]);
    expect(p.state().removalDialog).toEqual({ open: true, itemIds: ["b"] });
    p.engine.dismissRemovals("s");

    // A restored file drops its own dismissal; removed again, it asks again.
    replace([item("a", "synced"), item("b", "pending_delete")]);
    expect(p.state().dismissedRemovals).toEqual(["b"]);
    replace([item("a", "pending_delete"), item("b", "pending_delete")]);
    expect(p.state().removalDialog).toEqual({ open: true, itemIds: ["a"] });
  });

  it("the dialog's buttons act on the items it shows", async () => {
    const p = page({ items: [item("a", "synced"), item("b", "synced", { wp_attachment_id: null })] });
    p.session.applyList(p.session.ticket("s"), [item("a", "pending_delete"), item("b", "pending_delete", { wp_attachment_id: null })]);
    p.backend.handlers.delete_remote = (args) => item(String(args.mediaItemId), "trashed");
    await p.engine.moveToTrash("s", p.state().removalDialog.itemIds);
    expect(p.sent()).toEqual(["delete_remote a"]);
    expect(p.toasts).toEqual(["1 file moved to trash"]);
    expect(p.trashSelections).toEqual([["a"]]);
    expect(p.state().removalDialog.open).toBe(false);
  });

  it("trash_remote: trashes them at once, but asks for more than 10", async () => {
    const p = page({ behavior: "trash_remote", items: [item("a", "synced")] });
    p.backend.handlers.delete_remote = (args) => item(String(args.mediaItemId), "trashed");
    p.session.applyList(p.session.ticket("s"), [item("a", "pending_delete")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent()).toEqual(["delete_remote a"]);
    expect(p.toasts).toEqual(["1 file moved to trash"]);

    const many = page({ behavior: "trash_remote" });
    many.session.applyList(many.session.ticket("s"), Array.from({ length: 11 }, (_, index) => item(`m${index}`, "pending_delete")));
    await vi.advanceTimersByTimeAsync(0);
    expect(many.sent()).toEqual([]);
    expect(many.state().removalDialog.itemIds).toHaveLength(11);
  });

  it("a removal that found the page busy is taken up once the page is idle", async () => {
    const p = page({ behavior: "trash_remote", items: [item("a", "synced")] });
    p.backend.handlers.delete_remote = (args) => item(String(args.mediaItemId), "trashed");
    await p.runs.user("s", "Loading media", "work", async () => {
      p.session.applyList(p.session.ticket("s"), [item("a", "pending_delete")]);
      expect(p.sent()).toEqual([]);
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent()).toEqual(["delete_remote a"]);
  });

  it("offline: one toast for a run of failures, retried after the next successful refresh", async () => {
    const p = page({ behavior: "download_again", items: [item("a", "pending_delete")] });
    p.backend.handlers.download_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    p.backend.handlers.refresh_remote_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    p.engine.listChanged("s");
    for (let pulse = 0; pulse < 3; pulse += 1) {
      await vi.advanceTimersByTimeAsync(0);
      await p.engine.runPulse("local").catch(() => undefined);
      await p.engine.runPulse("remote").catch(() => undefined);
    }
    await vi.advanceTimersByTimeAsync(0);
    const downloads = () => p.sent().filter((call) => call.startsWith("download_media"));
    expect(downloads()).toHaveLength(1);
    expect(p.toasts).toEqual(["Download failed: cURL error 7: Couldn't connect to server"]);

    delete p.backend.handlers.refresh_remote_media;
    await p.engine.runPulse("remote");
    await vi.advanceTimersByTimeAsync(0);
    expect(downloads()).toHaveLength(2);
    expect(p.toasts).toHaveLength(1);

    p.backend.handlers.download_media = () => item("a", "synced", { site_id: "s" });
    await p.engine.runPulse("remote");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.toasts.at(-1)).toBe("1 file downloaded again");
    expect(p.state().selection.selectedIds).toEqual(["a"]);
  });

  it("keeps each site's failure hold to that site", async () => {
    const p = page({ behavior: "download_again", items: [item("a", "pending_delete")] });
    p.backend.handlers.download_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    p.engine.listChanged("s");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.state().removalHold).toEqual({ held: true, failing: true });

    p.backend.addSite("t", [item("x", "synced")], { local_delete_behavior: "download_again" });
    p.session.swap(newSiteState("t", { items: [item("x", "synced", { site_id: "t" })], settings: settings("t", { local_delete_behavior: "download_again" }) }));
    p.session.applyList(p.session.ticket("t"), [item("x", "pending_delete", { site_id: "t" })]);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent().filter((call) => call.startsWith("download_media"))).toEqual(["download_media a", "download_media x"]);
    // Two sites failing is reported for each.
    expect(p.toasts).toHaveLength(2);
  });
});
