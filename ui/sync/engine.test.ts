import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AutoSyncMode, LocalDeleteBehavior, MediaItem, SyncStatus } from "@/lib/types";
import type { PulseHandle, PulseKind } from "@/site/scheduler";
import { MISSING_FOLDER } from "@/site/session";
import { newSiteState } from "@/site/site-state";
import { item as record, settings } from "@/testing/backend";
import { testPage } from "@/testing/page";
import { pulseSteps } from "./engine";
import { refusedForGood, removalPlan, type RemovalState } from "./removals";

const item = (id: string, sync_status: SyncStatus, extra: Partial<MediaItem> = {}) =>
  record(id, sync_status, { local_path: `/f/${id}.jpg`, ...extra });

describe("pulse steps by mode", () => {
  it.each<[AutoSyncMode, string, string]>([
    ["off", "scan", "refresh"],
    ["push", "scan upload", "refresh upload"],
    ["pull", "scan", "refresh download"],
    ["push_pull", "scan upload", "refresh download upload"],
  ])("%s: local %s, remote %s", (mode, local, remote) => {
    expect(pulseSteps("local", mode).join(" ")).toBe(local);
    expect(pulseSteps("remote", mode).join(" ")).toBe(remote);
  });
});

describe("what removed files lead to", () => {
  const base: RemovalState = { waiting: ["a"], behavior: "ask", refused: [], autoHeld: false, trashedRecently: 0 };
  const eleven = Array.from({ length: 11 }, (_, at) => `r${at}`);
  it.each<[string, Partial<RemovalState>, string]>([
    ["nothing waiting", { waiting: [] }, "nothing"],
    ["ask", {}, "ask a"],
    ["download_again", { behavior: "download_again" }, "download_again a"],
    ["download_again with many", { behavior: "download_again", waiting: eleven }, `download_again ${eleven.join(" ")}`],
    ["trash_remote with 10", { behavior: "trash_remote", waiting: eleven.slice(1) }, `trash_remote ${eleven.slice(1).join(" ")}`],
    ["trash_remote with 11 at once", { behavior: "trash_remote", waiting: eleven }, `ask ${eleven.join(" ")}`],
    ["trash_remote with 2 after 9 in the last hour", { behavior: "trash_remote", waiting: ["a", "b"], trashedRecently: 9 }, "ask a b"],
    ["trash_remote after a failed run", { behavior: "trash_remote", autoHeld: true }, "nothing"],
    ["ask after a failed run", { autoHeld: true }, "ask a"],
    ["an item WordPress refused for good is asked about, the others go", { behavior: "trash_remote", waiting: ["a", "b"], refused: ["a"] }, "trash_remote b ask a"],
  ])("%s: %s", (_, state, expected) => {
    const plan = removalPlan({ ...base, ...state });
    const said = [plan.auto ? `${plan.auto.behavior} ${plan.auto.ids.join(" ")}` : "", plan.ask.length > 0 ? `ask ${plan.ask.join(" ")}` : ""];
    expect(said.filter(Boolean).join(" ") || "nothing").toBe(expected);
  });

  it.each([
    ["WordPress returned HTTP 409 Conflict: locked", true],
    ["WordPress returned HTTP 400 Bad Request: no", true],
    ["WordPress returned HTTP 403 Forbidden: no", false],
    ["WordPress returned HTTP 404 Not Found: gone", false],
    ["WordPress returned HTTP 429 Too Many Requests: slow down", false],
    ["WordPress returned HTTP 503 Service Unavailable: busy", false],
    ["cURL error 7: Couldn't connect to server", false],
  ])("%s is refused for good: %s", (message, forGood) => {
    expect(refusedForGood(message)).toBe(forGood);
  });
});

/**
 * The page's engine over a backend in memory; site "s" is active with the
 * given mode, delete behaviour and items (and "t", when given, is another
 * connected site).
 */
function page({
  mode = "push" as AutoSyncMode,
  behavior = "ask" as LocalDeleteBehavior,
  items = [] as MediaItem[],
  other = null as { mode?: AutoSyncMode; behavior?: LocalDeleteBehavior; items?: MediaItem[] } | null,
} = {}) {
  const p = testPage();
  p.backend.addSite("s", items, { auto_sync_mode: mode, local_delete_behavior: behavior });
  if (other) {
    p.backend.addSite("t", other.items ?? [], {
      auto_sync_mode: other.mode ?? "push",
      local_delete_behavior: other.behavior ?? "ask",
    });
  }
  p.session.setSites(p.backend.sites);
  p.session.swap(
    newSiteState("s", {
      items: p.backend.items.get("s") ?? [],
      settings: settings("s", { auto_sync_mode: mode, local_delete_behavior: behavior }),
    }),
  );
  const state = () => p.session.store.getState().site!;
  /** The backend's items of a site change to `next`. */
  const backendItems = (next: MediaItem[], siteId = "s") =>
    p.backend.items.set(siteId, next.map((entry) => ({ ...entry, site_id: siteId })));
  /** One pulse as the scheduler would start it; it stays current. */
  const pulse = (kind: PulseKind, { siteId = "s", lookFirst = false } = {}) => {
    const handle: PulseHandle = { siteId, kind, lookFirst, current: () => true, moving: () => undefined };
    return p.engine.runPulse(handle);
  };
  return { ...p, p, state, backendItems, pulse, sent: () => p.backend.sent() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("pulses", () => {
  it("run the steps of the mode chosen in the form when they start, saved or not", async () => {
    const p = page({ mode: "off" });
    await p.pulse("remote");
    p.session.editSettingsForm("s", { auto_sync_mode: "push_pull" });
    await p.pulse("remote");
    await p.pulse("local");
    expect(p.sent()).toEqual([
      "refresh_remote_media",
      "refresh_remote_media",
      "download_pending",
      "upload_pending",
      "scan_local_folder",
      "upload_pending",
    ]);
  });

  it("only look when told, and list the site whole when the look finds a change", async () => {
    const p = page({ mode: "pull" });
    p.backend.handlers.probe_remote_media = () => ({ changed: false });
    await p.pulse("remote", { lookFirst: true });
    p.backend.handlers.probe_remote_media = () => ({ changed: true });
    await p.pulse("remote", { lookFirst: true });
    expect(p.sent()).toEqual(["probe_remote_media", "probe_remote_media", "refresh_remote_media", "download_pending"]);
  });

  it("end at the first failure without a message", async () => {
    const p = page({ mode: "push_pull" });
    p.backend.handlers.refresh_remote_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    await expect(p.pulse("remote")).rejects.toThrow("Couldn't connect");
    expect(p.sent()).toEqual(["refresh_remote_media"]);
    expect(p.toasts).toEqual([]);
  });

  it("show the backend's missing-folder refusal by its marker until a scan succeeds", async () => {
    const p = page();
    const refusal = "The sync folder /mnt/photos is missing. Reconnect the drive or choose the folder again.";
    // The same sentence without the marker is an ordinary failure.
    p.backend.handlers.scan_local_folder = () => Promise.reject(refusal);
    await expect(p.pulse("local")).rejects.toThrow();
    expect(p.state().missingFolder).toBeNull();

    const marked = p.backend.hold("scan_local_folder");
    delete p.backend.handlers.scan_local_folder;
    const pulse = p.pulse("local");
    (await marked).fail(refusal, MISSING_FOLDER);
    await expect(pulse).rejects.toThrow();
    expect(p.state().missingFolder).toBe(refusal);
    expect(p.toasts).toEqual([]);
    await p.pulse("local");
    expect(p.state().missingFolder).toBeNull();
  });

  it("warn about newly deleted WordPress files from the site's own list, in quiet refreshes too", async () => {
    const p = page({ items: [item("a", "deleted_on_remote"), item("b", "synced"), item("c", "synced")] });
    p.backendItems(["a", "b", "c"].map((id) => item(id, "deleted_on_remote")));
    await p.pulse("remote");
    expect(p.toasts).toEqual(["warning 2 files deleted in WordPress: Review the local copies from the sync progress menu."]);
  });

  it("read the event page again only after a pulse that changed the list or failed, or while the log is shown", async () => {
    const p = page({ mode: "push_pull", items: [item("a", "synced")] });
    const events = () => p.backend.calls.filter((call) => call.command === "list_events").length;
    for (const kind of ["local", "remote", "local"] as const) await p.pulse(kind);
    expect(events()).toBe(0);
    p.backendItems([item("a", "synced"), item("b", "pending_download")]);
    await p.pulse("remote");
    expect(events()).toBe(1);
    p.backend.handlers.scan_local_folder = () => Promise.reject("disk I/O error");
    await p.pulse("local").catch(() => undefined);
    expect(events()).toBe(2);
    delete p.backend.handlers.scan_local_folder;
    p.session.setView("activity");
    await p.pulse("local");
    expect(events()).toBe(3);
  });

  it("serve a site that is not shown: its settings and list loaded once, then its answers applied to it", async () => {
    const p = page({ mode: "off", items: [item("a", "synced")], other: { mode: "push", items: [item("x", "pending_upload")] } });
    await p.pulse("local", { siteId: "t" });
    p.backendItems([item("x", "synced")], "t");
    await p.pulse("local", { siteId: "t" });
    const forT = p.backend.calls.filter((call) => call.args.siteId === "t").map((call) => call.command);
    expect(forT).toEqual([
      "get_site_settings",
      "list_media",
      "scan_local_folder",
      "upload_pending",
      "scan_local_folder",
      "upload_pending",
    ]);
    expect(p.session.core("t")?.items.map((entry) => `${entry.id} ${entry.sync_status}`)).toEqual(["x synced"]);
    // The shown site is untouched, and no event page was read for "t".
    expect(p.state().items.map((entry) => entry.id)).toEqual(["a"]);
    expect(p.backend.calls.filter((call) => call.command === "list_events")).toEqual([]);
  });
});

describe("user runs beside a pulse", () => {
  it("wait for the running pulse and skip what it already sent", async () => {
    const p = page({ items: [item("a", "pending_upload"), item("b", "pending_upload")] });
    p.session.setSites(p.backend.sites);
    const upload = p.backend.hold("upload_pending");
    p.runs.setSites(["s"]);
    p.runs.request("s", "local");
    p.runs.start();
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
    p.dispose();
  });

  it("report a failing download run with what was done before it", async () => {
    const p = page({ items: ["a", "b", "c", "d"].map((id) => item(id, "pending_download")) });
    p.backend.handlers.download_media = async (args) => {
      if (args.mediaItemId === "c") throw "WordPress returned HTTP 500: broken";
      return item(String(args.mediaItemId), "synced", { site_id: "s" });
    };
    await p.engine.downloadPending("s");
    expect(p.toasts).toEqual(["error Download failed: 2 files downloaded before the error. WordPress returned HTTP 500: broken"]);
    expect(p.runs.state.getState().progress.map((entry) => entry.status)).toEqual(["done", "done", "error", "pending"]);
    expect(p.sent().at(-1)).toBe("list_media");
    expect(p.runs.busy()).toBe(false);
  });

  it("fail an upload of a changed file without a local path by its name", async () => {
    const p = page({ items: [item("a", "pending_replace", { local_path: null })] });
    await p.engine.uploadPending("s");
    expect(p.toasts).toEqual(["error Upload failed: a.jpg has no local file path."]);
  });
});

describe("files removed from the folder", () => {
  it("ask: the dialog lists them, Not Now keeps it closed for them, a new removal opens it for that one", async () => {
    const p = page({ items: [item("a", "synced"), item("b", "synced")] });
    const replace = (items: MediaItem[]) => p.session.applyList(p.session.ticket("s"), items);
    replace([item("a", "pending_delete"), item("b", "synced")]);
    expect(p.state().removalDialog).toEqual({ open: true, itemIds: ["a"] });
    expect(p.engine.dialogOpen("s")).toBe(true);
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
    expect(p.toasts).toEqual(["success 1 file moved to trash"]);
    expect(p.state().removalDialog.open).toBe(false);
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
      await p.pulse("local").catch(() => undefined);
      await p.pulse("remote").catch(() => undefined);
    }
    await vi.advanceTimersByTimeAsync(0);
    const downloads = () => p.sent().filter((call) => call.startsWith("download_media"));
    expect(downloads()).toHaveLength(1);
    expect(p.toasts).toEqual(["error Download failed: cURL error 7: Couldn't connect to server"]);

    delete p.backend.handlers.refresh_remote_media;
    await p.pulse("remote");
    await vi.advanceTimersByTimeAsync(0);
    expect(downloads()).toHaveLength(2);
    expect(p.toasts).toHaveLength(1);

    p.backend.handlers.download_media = () => item("a", "synced", { site_id: "s" });
    await p.pulse("remote");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.toasts.at(-1)).toBe("success 1 file downloaded again");
    expect(p.state().selection.selectedIds).toEqual(["a"]);
  });

  it("keeps each site's failure hold to that site", async () => {
    const p = page({ behavior: "download_again", items: [item("a", "pending_delete")] });
    p.backend.handlers.download_media = () => Promise.reject("cURL error 7: Couldn't connect to server");
    p.engine.listChanged("s");
    await vi.advanceTimersByTimeAsync(0);
    expect(p.state().removalHold).toMatchObject({ held: true, failing: true });

    p.backend.addSite("t", [item("x", "synced")], { local_delete_behavior: "download_again" });
    p.session.setSites(p.backend.sites);
    p.session.swap(newSiteState("t", { items: [item("x", "synced", { site_id: "t" })], settings: settings("t", { local_delete_behavior: "download_again" }) }));
    p.session.applyList(p.session.ticket("t"), [item("x", "pending_delete", { site_id: "t" })]);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent().filter((call) => call.startsWith("download_media"))).toEqual(["download_media a", "download_media x"]);
    // Two sites failing is reported for each.
    expect(p.toasts.filter((toast) => toast.startsWith("error"))).toHaveLength(2);
    expect(p.session.core("s")?.removalHold).toMatchObject({ held: true, failing: true });
  });

  it("a site that is not shown: ask waits for the user with a notice, trash_remote goes as one of its pulses", async () => {
    const p = page({ other: { behavior: "ask", items: [item("x", "synced")] } });
    await p.pulse("local", { siteId: "t" });
    p.backendItems([item("x", "pending_delete")], "t");
    await p.pulse("local", { siteId: "t" });
    expect(p.state().removalDialog.open).toBe(false);
    expect(p.toasts).toEqual([
      "warning 1 file removed from the sync folder: Site t: Move the WordPress attachments to Trash or download the files again? Choose Site t to answer.",
    ]);
    // Told once per file.
    p.engine.listChanged("t");
    expect(p.toasts).toHaveLength(1);

    p.session.applySettings("t", settings("t", { local_delete_behavior: "trash_remote" }));
    const asked: string[] = [];
    const request = p.runs.request.bind(p.runs);
    p.runs.request = (siteId, kind) => void asked.push(`${siteId} ${kind}`);
    p.engine.listChanged("t");
    expect(asked).toEqual(["t removals"]);
    p.runs.request = request;
    p.backend.handlers.delete_remote = (args) => item(String(args.mediaItemId), "trashed", { site_id: "t" });
    await p.pulse("removals", { siteId: "t" });
    expect(p.sent().filter((call) => call.startsWith("delete_remote"))).toEqual(["delete_remote x"]);
    // Not the user's job: the page was never busy for it.
    expect(p.runs.busy()).toBe(false);
    expect(p.session.core("t")?.items.map((entry) => entry.sync_status)).toEqual(["trashed"]);
  });
});
