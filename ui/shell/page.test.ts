// The page as the app wires it, over a backend in memory: what happens
// across features and across a change of the active site.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/command-failure";
import type { MediaItem } from "@/lib/types";
import { item } from "@/testing/backend";
import { testPage, type TestPage } from "@/testing/page";
import { chooseSite, navigate, removeSite, startUp } from "./sites";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const flush = () => vi.advanceTimersByTimeAsync(0);

/** A page started on the first of its backend's sites, with the timers running. */
async function started(page: TestPage): Promise<TestPage> {
  page.engine.start();
  await startUp(page);
  await flush();
  return page;
}

const active = (page: TestPage) => page.session.store.getState().site!;
const ids = (items: readonly MediaItem[]) => items.map((entry) => entry.id);
const count = (page: TestPage, command: string) => page.backend.calls.filter((call) => call.command === command).length;

describe("choosing a site", () => {
  it("handles the new site's removed files by its own setting: A trashes on its own, B asks", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { local_delete_behavior: "trash_remote", auto_sync_mode: "off" });
    page.backend.addSite("b", ["b1", "b2", "b3"].map((id) => item(id, "pending_delete")), {
      local_delete_behavior: "ask",
      auto_sync_mode: "off",
    });
    await started(page);
    await chooseSite(page, "b");
    await flush();
    expect(page.backend.sent()).not.toContain("delete_remote b1");
    expect(page.backend.calls.filter((call) => call.command === "delete_remote")).toEqual([]);
    expect(active(page).removalDialog).toEqual({ open: true, itemIds: ["b1", "b2", "b3"] });
    page.engine.dispose();
  });

  it("after removing the active site, the next one's removed files follow that site's setting", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { local_delete_behavior: "trash_remote", auto_sync_mode: "off" });
    page.backend.addSite("b", [item("b1", "pending_delete")], { local_delete_behavior: "ask", auto_sync_mode: "off" });
    await started(page);
    await removeSite(page, page.backend.sites[0]!);
    await flush();
    expect(active(page).siteId).toBe("b");
    expect(page.backend.calls.filter((call) => call.command === "delete_remote")).toEqual([]);
    expect(active(page).removalDialog.open).toBe(true);
    page.engine.dispose();
  });

  it("runs the next pulse with the new site's mode and compares its refresh with the new site's own list", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_download")], { auto_sync_mode: "push_pull" });
    page.backend.addSite("b", [item("b1", "deleted_on_remote"), item("b2", "deleted_on_remote")], { auto_sync_mode: "off" });
    await started(page);
    await chooseSite(page, "b");
    await flush();
    const before = page.backend.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    const pulsed = page.backend.calls.slice(before).map((call) => `${call.command} ${String(call.args.siteId ?? "")}`);
    // Site b's pulses follow its mode (no transfers); site a goes on in the background with its own.
    const forB = pulsed.filter((call) => call.endsWith(" b") && !call.startsWith("list_events"));
    expect(new Set(forB)).toEqual(new Set(["scan_local_folder b", "refresh_remote_media b"]));
    expect(pulsed).toContain("download_pending a");
    expect(page.toasts.filter((toast) => toast.includes("deleted in WordPress"))).toEqual([]);
    page.engine.dispose();
  });

  it("sets aside a pulse's answer that arrives after a switch, and the pulse stops there", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_upload")], { auto_sync_mode: "push" });
    page.backend.addSite("b", [item("b1", "synced")], { auto_sync_mode: "off" });
    await started(page);
    const upload = page.backend.hold("upload_pending");
    await vi.advanceTimersByTimeAsync(5000);
    const held = await upload;
    await chooseSite(page, "b");
    expect(ids(active(page).items)).toEqual(["b1"]);
    // A's upload answers with A's whole list.
    page.backend.items.set("a", [item("a1", "synced", { site_id: "a" }), item("a2", "pending_upload", { site_id: "a" })]);
    held.answer();
    await flush();
    expect(active(page).siteId).toBe("b");
    expect(ids(active(page).items)).toEqual(["b1"]);
    // The pulse after the first choice, then the one whose answer came late: nothing after it.
    expect(page.backend.calls.filter((call) => call.args.siteId === "a" && call.command !== "list_events").map((call) => call.command)).toEqual([
      "list_media",
      "get_site_settings",
      "scan_local_folder",
      "upload_pending",
      "scan_local_folder",
      "upload_pending",
    ]);
    page.engine.dispose();
  });

  it("is refused while the user's job runs, which keeps its label", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_download")]);
    page.backend.addSite("b");
    await started(page);
    const download = page.backend.hold("download_media");
    const run = page.engine.downloadPending("a");
    const held = await download;
    await chooseSite(page, "b");
    expect(active(page).siteId).toBe("a");
    expect(page.runs.state.getState().job?.label).toBe("Downloading remote-only media");
    expect(page.backend.calls.filter((call) => call.args.siteId === "b")).toEqual([]);
    held.answer();
    await run;
    page.engine.dispose();
  });
});

describe("automatic sync", () => {
  it("choosing the active site again keeps its Not Now answers and its missing-folder notice", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_delete")], { auto_sync_mode: "off" });
    await started(page);
    expect(active(page).removalDialog.open).toBe(true);
    page.engine.dismissRemovals("a");
    page.session.noteFailure({ siteId: "a" }, new CommandFailure("The sync folder /sync/a is missing.", "missing_folder"));
    expect(active(page).missingFolder).not.toBeNull();
    await chooseSite(page, "a");
    await flush();
    expect(active(page).removalDialog.open).toBe(false);
    expect(active(page).dismissedRemovals).toEqual(["a1"]);
    page.engine.dispose();
  });

  it("an automatic removal WordPress refuses for good is sent once, reported once, then asked about", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_delete")], { auto_sync_mode: "off", local_delete_behavior: "trash_remote" });
    page.backend.handlers.delete_remote = () => Promise.reject("WordPress returned HTTP 409 Conflict: the attachment is locked");
    await started(page);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count(page, "delete_remote")).toBe(1);
    // Reported once; then the user is asked about it.
    expect(page.toasts).toEqual(["error Move to trash failed: WordPress returned HTTP 409 Conflict: the attachment is locked"]);
    expect(active(page).removalDialog).toEqual({ open: true, itemIds: ["a1"] });
    page.engine.dispose();
  });

  it("a command the window never answers holds neither the pulses nor the user's jobs for good", async () => {
    const page = testPage();
    page.backend.addSite("a", [], { auto_sync_mode: "off" });
    await started(page);
    page.backend.holdEvery("scan_local_folder");
    await vi.advanceTimersByTimeAsync(5000);
    const refresh = page.engine.refresh("a");
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(count(page, "refresh_remote_media")).toBeGreaterThan(0);
    await refresh;
    expect(page.runs.busy()).toBe(false);
    // The scans given up on are tried again at their pace.
    expect(count(page, "scan_local_folder")).toBeGreaterThan(3);
    page.engine.dispose();
  });

  it("a pulse begun before a switch A to B and back to A does not go on with the mode it read", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_upload")], { auto_sync_mode: "off" });
    page.backend.addSite("b", [], { auto_sync_mode: "off" });
    await started(page);
    page.session.editSettingsForm("a", { auto_sync_mode: "push" });
    const scan = page.backend.hold("scan_local_folder");
    await vi.advanceTimersByTimeAsync(5000);
    const held = await scan;
    await chooseSite(page, "b");
    await chooseSite(page, "a");
    held.answer();
    await flush();
    expect(active(page).settingsForm.auto_sync_mode).toBe("off");
    expect(page.backend.calls.filter((call) => call.command === "upload_pending" && call.args.siteId === "a")).toEqual([]);
    page.engine.dispose();
  });

  it("the cap of automatic trashes holds for a deletion spread over several scans, for an hour", async () => {
    const page = testPage();
    page.backend.addSite("a", [], { auto_sync_mode: "off", local_delete_behavior: "trash_remote" });
    // The backend's list follows every trash.
    page.backend.handlers.delete_remote = (args) => {
      const list = page.backend.items.get("a")!;
      const at = list.findIndex((entry) => entry.id === args.mediaItemId);
      list[at] = { ...list[at]!, sync_status: "trashed" };
      return { ...list[at]! };
    };
    await started(page);
    const removed = (from: number, count: number) =>
      Array.from({ length: count }, (_, at) => item(`r${from + at}`, "pending_delete", { site_id: "a" }));
    page.backend.items.set("a", removed(0, 6));
    await vi.advanceTimersByTimeAsync(5000);
    expect(count(page, "delete_remote")).toBe(6);
    // Five more in a later scan: eleven within the hour.
    page.backend.items.get("a")!.push(...removed(6, 5));
    await vi.advanceTimersByTimeAsync(5000);
    expect(count(page, "delete_remote")).toBe(6);
    expect(active(page).removalDialog).toEqual({ open: true, itemIds: ["r6", "r7", "r8", "r9", "r10"] });
    page.engine.dismissRemovals("a");
    // An hour on, the cap counts afresh.
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    page.backend.items.get("a")!.push(...removed(11, 2));
    await vi.advanceTimersByTimeAsync(5000);
    expect(count(page, "delete_remote")).toBe(8);
    page.engine.dispose();
  });

  it("idle pulses do not read the event page again", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { auto_sync_mode: "push_pull" });
    await started(page);
    const before = count(page, "list_events");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count(page, "list_events")).toBe(before);
    page.engine.dispose();
  });
});

describe("every site in the background", () => {
  it("a file in the folder of the site not shown reaches its WordPress while another site is shown", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { auto_sync_mode: "push" });
    page.backend.addSite("b", [], { auto_sync_mode: "push" });
    await started(page);
    page.backend.items.set("b", [item("b1", "pending_upload", { site_id: "b" })]);
    page.backend.handlers.upload_pending = (args) => {
      const list = page.backend.items.get(String(args.siteId))!;
      list.forEach((entry, at) => (list[at] = { ...entry, sync_status: "synced" }));
      return { version: "v", full: true, items: [...list], removed: [] };
    };
    await vi.advanceTimersByTimeAsync(10_000);
    expect(page.backend.calls.filter((call) => call.command === "upload_pending" && call.args.siteId === "b")).not.toEqual([]);
    expect(active(page).siteId).toBe("a");
    expect(page.session.core("b")?.items.map((entry) => entry.sync_status)).toEqual(["synced"]);
    page.dispose();
  });

  it("with the window hidden, a removal to answer is one notification; its click opens the site and its dialog", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { auto_sync_mode: "off" });
    page.backend.addSite("b", [item("b1", "synced"), item("b2", "synced")], { auto_sync_mode: "off" });
    await started(page);
    page.desktopWindow.change({ visible: false, focused: false });
    page.backend.items.set("b", [item("b1", "pending_delete", { site_id: "b" }), item("b2", "pending_delete", { site_id: "b" })]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(page.desktopWindow.notifications).toEqual([
      {
        tag: "site-b",
        siteId: "b",
        title: "Site b",
        body: "2 files removed from the sync folder. Move the WordPress attachments to Trash or download the files again? Choose Site b to answer.",
        action: "open_removals",
      },
    ]);
    expect(page.backend.calls.filter((call) => call.command === "delete_remote")).toEqual([]);
    // The window is shown by the click, then the page is told.
    page.desktopWindow.change({ visible: true, focused: true });
    page.desktopWindow.activate("b", "open_removals");
    await flush();
    expect(active(page).siteId).toBe("b");
    expect(active(page).removalDialog).toEqual({ open: true, itemIds: ["b1", "b2"] });
    expect(page.desktopWindow.withdrawn).toContain("site-b");
    page.dispose();
  });

  it("the shown site's removal dialog needs the window: hidden, it closes unanswered and is told; shown, it opens again", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { auto_sync_mode: "off" });
    await started(page);
    page.backend.items.set("a", [item("a1", "pending_delete", { site_id: "a" })]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(active(page).removalDialog.open).toBe(true);
    page.desktopWindow.change({ visible: false, focused: false });
    expect(active(page).removalDialog.open).toBe(false);
    expect(active(page).dismissedRemovals).toEqual([]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(page.desktopWindow.notifications.map((notification) => notification.action)).toEqual(["open_removals"]);
    // Meanwhile the site goes on syncing.
    const scans = count(page, "scan_local_folder");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(count(page, "scan_local_folder")).toBeGreaterThan(scans);
    page.desktopWindow.change({ visible: true, focused: false });
    expect(active(page).removalDialog).toEqual({ open: true, itemIds: ["a1"] });
    page.dispose();
  });

  it("tells the status icon the state over every site, and pauses every pulse from it until resumed", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { auto_sync_mode: "off" });
    page.backend.addSite("b", [item("b1", "pending_download"), item("b2", "conflict")], { auto_sync_mode: "off" });
    await started(page);
    await vi.advanceTimersByTimeAsync(6000);
    expect(page.desktopWindow.statuses.at(-1)).toEqual({ state: "differences", differences: 2, paused: false });
    page.desktopWindow.pause(true);
    expect(page.desktopWindow.statuses.at(-1)).toEqual({ state: "differences", differences: 2, paused: true });
    const calls = page.backend.calls.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(page.backend.calls.length).toBe(calls);
    page.desktopWindow.pause(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(page.backend.calls.length).toBeGreaterThan(calls);
    expect(page.desktopWindow.statuses.at(-1)?.paused).toBe(false);
    page.dispose();
  });
});

describe("late answers of the user's actions", () => {
  it("are applied to their own site only", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_upload")], { auto_sync_mode: "off" });
    page.backend.addSite("b", [item("b1", "synced")], { auto_sync_mode: "off" });
    await started(page);
    const upload = page.backend.hold("upload_media");
    const action = page.media.runSingleAction("upload", active(page).items[0]!);
    const held = await upload;
    // Only the session can switch meanwhile (the page does not while a job runs).
    page.session.swap((await loadedState(page, "b"))!);
    held.answer(item("a1", "synced", { site_id: "a" }));
    await action;
    expect(ids(active(page).items)).toEqual(["b1"]);
    expect(active(page).selection.selectedIds).toEqual([]);
    page.engine.dispose();
  });

  it("an import and the upload after it are one job: no switch between them, and the upload sends its own site's items", async () => {
    const page = testPage();
    page.backend.addSite("a", [], { auto_sync_mode: "push" });
    page.backend.addSite("b", [item("b1", "pending_upload")], { auto_sync_mode: "push" });
    await started(page);
    page.backend.handlers.import_files = () => [item("n1", "pending_upload", { site_id: "a" })];
    page.backend.handlers.upload_media = (args) => item(String(args.mediaItemId), "synced", { site_id: "a" });
    const events = page.backend.hold("list_events");
    const importing = page.media.importPaths(["/outside/n1.jpg"]);
    const held = await events;
    await chooseSite(page, "b");
    expect(active(page).siteId).toBe("a");
    held.answer();
    await importing;
    await flush();
    const uploads = page.backend.calls.filter((call) => call.command === "upload_media");
    expect(uploads.map((call) => call.args)).toEqual([{ siteId: "a", mediaItemId: "n1" }]);
    expect(page.runs.state.getState().progress.map((entry) => `${entry.filename}:${entry.status}`)).toEqual(["n1.jpg:done"]);
    page.engine.dispose();
  });

});

async function loadedState(page: TestPage, siteId: string) {
  const { newSiteState } = await import("@/site/site-state");
  return newSiteState(siteId, { items: page.backend.items.get(siteId) ?? [], settings: page.backend.settings.get(siteId)! });
}

describe("replacement with conversion", () => {
  it("holds the page before the dialog lets the pulses go, so no pulse pushes the old file first", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "pending_replace", { filename: "a1.jpg" })], { auto_sync_mode: "push" });
    await started(page);
    page.answers.picker = "/outside/new.png";
    await page.media.runSingleAction("replace", active(page).items[0]!);
    expect(page.media.store.getState().pendingConversion).not.toBeNull();
    // Pulses due while the dialog is open wait.
    const opened = page.backend.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(page.backend.calls.slice(opened)).toEqual([]);
    const before = page.backend.calls.length;
    await page.media.confirmConversion();
    await flush();
    const after = page.backend.calls.slice(before).map((call) => call.command).filter((command) => command !== "list_events");
    // The waiting pulse runs once the replacement is done, not before it.
    expect(after[0]).toBe("replace_remote");
    expect(after).toContain("refresh_remote_media");
    page.engine.dispose();
  });
});

describe("selection", () => {
  it("keeps the selection while a search hides some of it; actions reach the visible part, and trim it after", async () => {
    const page = testPage();
    page.backend.addSite("a", ["apple", "apricot", "berry", "cherry"].map((name) => item(name, "synced", { filename: `${name}.png` })), {
      auto_sync_mode: "off",
    });
    await started(page);
    page.media.selectAllVisible();
    page.media.setSearchText("ap");
    expect(active(page).selection.selectedIds).toHaveLength(4);
    page.backend.handlers.delete_remote = (args) => item(String(args.mediaItemId), "trashed", { site_id: "a" });
    await page.media.runSelectionAction("move-to-trash");
    expect(page.questions).toEqual(["Move 2 selected files to WordPress trash?"]);
    expect(page.backend.sent().filter((call) => call.startsWith("delete_remote"))).toEqual(["delete_remote apple", "delete_remote apricot"]);
    expect(active(page).selection.selectedIds).toEqual([]);
    page.engine.dispose();
  });

  it("an import of several files changes the list once and selects them all", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("x", "synced")], { auto_sync_mode: "off" });
    await started(page);
    page.backend.handlers.import_files = () => ["n3", "n1", "n2"].map((id) => item(id, "pending_upload", { site_id: "a" }));
    const lists: unknown[] = [];
    const unsubscribe = page.session.store.subscribe((state) => {
      if (state.site?.items !== lists.at(-1)) lists.push(state.site?.items);
    });
    lists.push(active(page).items);
    await page.media.importPaths(["/outside/n1.jpg", "/outside/n2.jpg", "/outside/n3.jpg"]);
    unsubscribe();
    expect(lists).toHaveLength(2);
    expect(ids(active(page).items)).toEqual(["n1", "n2", "n3", "x"]);
    expect(active(page).selection.selectedIds).toEqual(["n3", "n1", "n2"]);
    page.engine.dispose();
  });

  it("an answer that selects its item gives way to metadata typed and not saved", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("x", "synced")], { auto_sync_mode: "off" });
    await started(page);
    page.backend.handlers.import_files = () => [item("n1", "pending_upload", { site_id: "a" })];
    const importing = page.backend.hold("import_files");
    const run = page.media.importPaths(["/outside/n1.jpg"]);
    const held = await importing;
    page.media.pressCard("x", 0, { shift: false, toggle: false });
    page.media.editMetadata("a", { alt_text: "typed", caption: "", description: "" });
    held.answer();
    await run;
    expect(active(page).selection.selectedIds).toEqual(["x"]);
    expect(active(page).metadataForm.alt_text).toBe("typed");
    page.engine.dispose();
  });

  it("switching to the trash resets the status filter and clears the selection", async () => {
    const page = testPage();
    page.backend.addSite("a", [item("a1", "synced")], { auto_sync_mode: "off" });
    await started(page);
    page.media.pressCard("a1", 0, { shift: false, toggle: false });
    page.media.setStatusFilter("pending_upload");
    navigate(page, "activity");
    expect(page.media.store.getState().statusFilter).toBe("pending_upload");
    navigate(page, "trash");
    expect(page.media.store.getState().statusFilter).toBe("all");
    expect(active(page).selection.selectedIds).toEqual([]);
    page.engine.dispose();
  });
});
