// Automatic sync in the page: the pulses run on the page's own timers, which
// the tests drive with Playwright's clock (paused, advanced on purpose), so
// every pulse happens exactly when a test says and never in between.
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { API, type FakePlugin } from "./harness/fake-plugin";
import { launchBrowser, startPlugin, startSession, type Session } from "./harness/session";

let browser: Browser;
let session: Session;
let plugin: FakePlugin;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  session = await startSession(browser);
  plugin = await startPlugin();
});

afterEach(async () => {
  await session?.close();
  await plugin?.stop();
});

type Mode = "off" | "push" | "pull" | "push_pull";
type LocalDelete = "ask" | "download_again" | "trash_remote";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function call<T>(command: string, args: unknown): Promise<T> {
  const answer = await session.host.call(command, args);
  if ("error" in answer) throw new Error(`${command}: ${answer.error}`);
  return answer.ok as T;
}

/** Connects `to`'s site through the backend with its own folder and the given settings; returns its id and folder. */
async function connectVia(to: FakePlugin, name: string, { mode, localDelete = "ask" }: { mode: Mode; localDelete?: LocalDelete }) {
  const folder = join(session.root, name);
  mkdirSync(folder, { recursive: true });
  const site = await call<{ id: string }>("connect_site", {
    input: { site_url: to.url, username: to.user, application_password: to.password, local_root: folder },
  });
  await call("update_site_settings", {
    siteId: site.id,
    input: {
      auto_sync_mode: mode,
      local_delete_behavior: localDelete,
      remote_delete_behavior: "ask",
      remote_refresh_interval_seconds: 10,
    },
  });
  return { siteId: site.id, folder };
}

/** Opens the page with a paused clock; it starts on the first site. */
async function openPaused() {
  const { page } = session;
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await session.open();
  await expect.poll(() => page.getByTestId("view-title").innerText()).toBe("Fake Site");
  await settled();
  return page;
}

/**
 * Connects a site through the backend with the given settings, then opens
 * the page with a paused clock; the page starts on that site.
 */
async function openSite(settings: { mode: Mode; localDelete?: LocalDelete }) {
  const { siteId, folder } = await connectVia(plugin, "sync", settings);
  const page = await openPaused();
  return { page, folder, siteId };
}

const outstanding = () =>
  session.page.evaluate(() => (window as unknown as { __orbisleOutstanding: number }).__orbisleOutstanding);

/** Waits until the page has had no command outstanding for a while. */
async function settled() {
  let quietSince = Date.now();
  const deadline = Date.now() + 30_000;
  while (Date.now() - quietSince < 500) {
    if (Date.now() > deadline) throw new Error("the page kept calling the backend");
    if ((await outstanding()) > 0 || session.host.outstanding > 0) quietSince = Date.now();
    await sleep(25);
  }
}

/** Advances the page's clock and lets what the timers started finish. */
async function advance(ms: number) {
  await session.page.clock.runFor(ms);
  await settled();
}

/** Advances to the next local pulse tick (every 5 s from the start) `times` times, one pulse at a time. */
async function pulses(times = 1) {
  for (let i = 0; i < times; i += 1) await advance(5000);
}

/** Whether a file of that name is anywhere in the folder, the trash folder aside. */
const hasFile = (folder: string, name: string) =>
  existsSync(folder) &&
  readdirSync(folder, { recursive: true, encoding: "utf8" }).some(
    (path) => !path.startsWith("Trash") && path.split("/").at(-1) === name,
  );

const count = (name: string) => session.host.calls.filter((call) => call === name).length;
/** Every attachment in WordPress, active then trashed, as the plugin lists them. */
async function attachments(): Promise<Array<{ id: number; status: string; filename: string }>> {
  const auth = `Basic ${Buffer.from(`${plugin.user}:${plugin.password}`).toString("base64")}`;
  const found: Array<{ id: number; status: string; filename: string }> = [];
  for (const status of ["active", "trash"]) {
    const response = await fetch(`${plugin.url}${API}/media?status=${status}&per_page=100`, {
      headers: { authorization: auth },
    });
    const { items } = (await response.json()) as { items: Array<{ id: number; status: string; filename: string }> };
    found.push(...items.map(({ id, status: state, filename }) => ({ id, status: state, filename })));
  }
  return found;
}

const addRemote = async (filename: string) => (await plugin.seed([{ filename, bytes: `bytes of ${filename}` }]))[0];
/** A toast by title; toasts are added on a zero-delay timer, so the clock moves a little first. */
async function toast(page: Page, title: string) {
  await page.clock.runFor(50);
  return page.locator("[data-sonner-toast]").filter({ hasText: title });
}

describe("pulses by mode", () => {
  it("push: a file copied into the folder reaches WordPress without a click", async () => {
    const { folder } = await openSite({ mode: "push" });
    writeFileSync(join(folder, "photo.jpg"), "local photo bytes");
    await pulses(1);
    expect((await attachments()).map((media) => media.filename)).toEqual(["photo.jpg"]);
    expect(session.host.calls).toContain("upload_pending");
    await expect.poll(() => session.page.getByTestId("footer-count").innerText()).toBe("1 items");
  });

  it("pull: a WordPress upload appears after the remote pulse and is downloaded", async () => {
    const { folder } = await openSite({ mode: "pull" });
    await addRemote("remote.jpg");
    await pulses(1);
    expect(hasFile(folder, "remote.jpg")).toBe(false);
    await pulses(1); // the remote pulse, 10 s after the settings were applied
    expect(hasFile(folder, "remote.jpg")).toBe(true);
    expect(count("upload_pending")).toBe(0);
  });

  it("off: scans and refreshes every period, but moves nothing", async () => {
    const { folder } = await openSite({ mode: "off" });
    writeFileSync(join(folder, "local.jpg"), "local bytes");
    await addRemote("remote.jpg");
    const before = { scans: count("scan_local_folder"), refreshes: count("refresh_remote_media") };
    await pulses(6);
    // Every remote tick meets a running local pulse; it still runs each period.
    expect(count("scan_local_folder") - before.scans).toBeGreaterThanOrEqual(6);
    expect(count("refresh_remote_media") - before.refreshes).toBe(3);
    expect(count("upload_pending") + count("download_pending")).toBe(0);
    expect((await attachments()).map((media) => media.filename)).toEqual(["remote.jpg"]);
    expect(hasFile(folder, "remote.jpg")).toBe(false);
    await expect.poll(() => session.page.getByTestId("footer-count").innerText()).toBe("2 items");
  });

  it("keep running after a failing refresh, once the site answers again", async () => {
    const { folder } = await openSite({ mode: "pull" });
    await plugin.fail({ method: "GET", path: `${API}/media`, request: 1, status: 500, body: '{"code":"oops","message":"Broken"}' });
    await addRemote("remote.jpg");
    await pulses(2);
    expect(count("refresh_remote_media")).toBeGreaterThanOrEqual(1);
    expect(hasFile(folder, "remote.jpg")).toBe(false);
    expect(await (await toast(session.page, "Action failed")).count()).toBe(0);
    // A failing site is asked again after twice its period.
    await pulses(5);
    expect(hasFile(folder, "remote.jpg")).toBe(true);
  });
});

/** Runs one of the sync actions of the "View and filters" popover. */
async function action(page: Page, name: string) {
  await page.getByRole("button", { name: "View and filter controls" }).click();
  await page.getByRole("button", { name }).click();
}

describe("runs the user starts", () => {
  it("Download remote-only with a failing third file: two done, one failed, the rest waiting; the list clears after", async () => {
    const { page } = await openSite({ mode: "off" });
    const ids = await plugin.seed(["a.jpg", "b.jpg", "c.jpg", "d.jpg"].map((filename) => ({ filename, bytes: `bytes of ${filename}` })));
    await pulses(2); // the remote pulse lists them as remote-only
    // The third file fails by the plugin's route and by its public URL alike.
    for (const path of [`${API}/media/${ids[2]}/file`, "/wp-content/uploads/2026/03/c.jpg"]) {
      await plugin.fail({ method: "GET", path, status: 500, body: '{"code":"broken","message":"Broken file"}' });
    }
    await action(page, "Download remote-only");
    await settled();
    const failed = await toast(page, "Download failed");
    await expect.poll(() => failed.isVisible()).toBe(true);
    expect(await failed.innerText()).toContain("2 files downloaded before the error.");
    expect(count("download_media")).toBe(3);

    await page.getByRole("button", { name: "2 differences", exact: true }).click();
    const statuses = page.getByTestId("sync-progress-status");
    await expect.poll(() => statuses.allInnerTexts()).toEqual(["Downloaded", "Downloaded", "Failed", "Waiting"]);
    expect(await page.getByTestId("sync-activity-subtitle").innerText()).toBe("2 / 4 complete");
    // Each bar is named by its file and says how far it is.
    const bar = page.getByRole("progressbar", { name: "c.jpg" });
    expect([await bar.getAttribute("aria-valuenow"), await bar.getAttribute("aria-valuetext")]).toEqual(["100", "Failed, 100%"]);
    await session.screenshot("sync-progress-popover");
    await page.keyboard.press("Escape");

    // Another run starts within 1.4 s and still runs when the clearing comes due.
    await plugin.fail({ method: "GET", path: `${API}/media`, delay_ms: 3000 });
    await action(page, "Refresh WordPress");
    await page.clock.runFor(1400);
    await page.getByRole("button", { name: "Refreshing" }).click();
    expect(await statuses.count()).toBe(4);
    await settled();
    await expect.poll(() => statuses.count()).toBe(0);
    expect(await page.getByText("No current sync work").isVisible()).toBe(true);
  });

  it("Upload local changes while a pulse uploads the same files sends each file once", async () => {
    const { page, folder } = await openSite({ mode: "push" });
    for (const name of ["a.jpg", "b.jpg", "c.jpg"]) writeFileSync(join(folder, name), `bytes of ${name}`);
    await plugin.fail({ method: "POST", path: `${API}/media`, delay_ms: 2000 });
    await page.clock.runFor(5000); // the local pulse: scan, then a slow upload of all three
    await expect.poll(() => session.host.calls).toContain("upload_pending");
    await expect.poll(() => page.getByTestId("footer-count").innerText()).toBe("3 items");
    await action(page, "Upload local changes");
    await settled();
    expect((await attachments()).map((media) => media.filename).sort()).toEqual(["a.jpg", "b.jpg", "c.jpg"]);
    expect(count("upload_media")).toBe(0);
    expect(await (await toast(page, "Upload failed")).count()).toBe(0);
  });
});

describe("files removed from the folder", () => {
  /** A site in push mode with `names` uploaded by the pulses and in step. */
  async function syncedSite(localDelete: LocalDelete, names: string[]) {
    const opened = await openSite({ mode: "push", localDelete });
    for (const name of names) writeFileSync(join(opened.folder, name), `bytes of ${name}`);
    await pulses(1);
    expect(await attachments()).toHaveLength(names.length);
    return opened;
  }

  it("ask: the dialog opens, a pulse meanwhile changes nothing, Not Now keeps it closed", async () => {
    const { page, folder } = await syncedSite("ask", ["photo.jpg"]);
    rmSync(join(folder, "photo.jpg"));
    await pulses(1);
    const dialog = page.getByRole("dialog", { name: "Local files removed" });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await dialog.getByTestId("removed-file").allInnerTexts()).toEqual([expect.stringContaining("photo.jpg")]);
    await session.screenshot("sync-removal-dialog");

    const calls = session.host.calls.length;
    await pulses(2);
    expect(session.host.calls.length).toBe(calls);
    expect((await attachments()).map((media) => media.status)).toEqual(["inherit"]);

    await dialog.getByRole("button", { name: "Not Now" }).click();
    await expect.poll(() => dialog.isVisible()).toBe(false);
    await pulses(2);
    expect(await dialog.isVisible()).toBe(false);
    expect(existsSync(join(folder, "photo.jpg"))).toBe(false);
    expect((await attachments()).map((media) => media.status)).toEqual(["inherit"]);
  });

  it("trash_remote: the attachment goes to the WordPress trash by itself", async () => {
    const { page, folder } = await syncedSite("trash_remote", ["photo.jpg"]);
    rmSync(join(folder, "photo.jpg"));
    await pulses(1);
    await expect.poll(async () => (await attachments()).map((media) => media.status)).toEqual(["trash"]);
    await expect.poll(async () => (await toast(page, "1 file moved to trash")).isVisible()).toBe(true);
  });

  it("trash_remote: 11 files removed at once ask first", async () => {
    const names = Array.from({ length: 11 }, (_, index) => `photo-${String(index).padStart(2, "0")}.jpg`);
    const { page, folder } = await syncedSite("trash_remote", names);
    for (const name of names) rmSync(join(folder, name));
    await pulses(1);
    const dialog = page.getByRole("dialog", { name: "Local files removed" });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await dialog.getByTestId("removed-file").count()).toBe(5);
    expect(await dialog.getByText("+ 6 more").isVisible()).toBe(true);
    expect((await attachments()).every((media) => media.status === "inherit")).toBe(true);
  });
});

describe("missing sync folder", () => {
  it("shows a notice naming the folder, touches nothing, and goes when the folder is back", async () => {
    const { page, folder } = await openSite({ mode: "push_pull", localDelete: "trash_remote" });
    writeFileSync(join(folder, "photo.jpg"), "local photo bytes");
    await pulses(1);
    expect(await attachments()).toHaveLength(1);
    await addRemote("remote.jpg");

    renameSync(folder, `${folder}-away`);
    await pulses(2);
    const notice = page.getByRole("alert").filter({ hasText: "is missing" });
    await expect.poll(() => notice.isVisible()).toBe(true);
    expect(await notice.innerText()).toBe(
      `The sync folder ${folder} is missing. Reconnect the drive or choose the folder again.`,
    );
    await session.screenshot("sync-missing-folder");
    expect((await attachments()).map((media) => media.status)).toEqual(["inherit", "inherit"]);
    expect(existsSync(folder)).toBe(false);
    expect(await (await toast(page, "Action failed")).count()).toBe(0);

    renameSync(`${folder}-away`, folder);
    await pulses(2);
    await expect.poll(() => notice.count()).toBe(0);
    expect(hasFile(folder, "remote.jpg")).toBe(true);
  });
});

/** Every attachment of `to`'s WordPress, active then trashed. */
async function attachmentsOf(to: FakePlugin): Promise<Array<{ status: string; filename: string }>> {
  const auth = `Basic ${Buffer.from(`${to.user}:${to.password}`).toString("base64")}`;
  const found: Array<{ status: string; filename: string }> = [];
  for (const status of ["active", "trash"]) {
    const response = await fetch(`${to.url}${API}/media?status=${status}&per_page=100`, { headers: { authorization: auth } });
    const { items } = (await response.json()) as { items: Array<{ status: string; filename: string }> };
    found.push(...items.map(({ status: state, filename }) => ({ status: state, filename })));
  }
  return found;
}

/** Removes every file named `name` from the folder (the trash folder aside). */
function removeFile(folder: string, name: string) {
  for (const path of readdirSync(folder, { recursive: true, encoding: "utf8" })) {
    if (!path.startsWith("Trash") && path.split("/").at(-1) === name) rmSync(join(folder, path));
  }
}

/** Chooses the site named by `url` in the site popover. */
async function choose(page: Page, url: string) {
  await page.getByRole("button", { name: "Open site selector" }).click();
  await page.locator("[data-site-entry]").filter({ hasText: url }).click();
}

const cards = (page: Page) => page.locator(".media-card");

describe("two sites", () => {
  let second: FakePlugin;
  beforeEach(async () => {
    second = await startPlugin();
  });
  afterEach(async () => {
    await second?.stop();
  });

  it("choosing B (ask) after A (trash_remote) asks about B's removed files and trashes nothing", async () => {
    await connectVia(plugin, "a", { mode: "off", localDelete: "trash_remote" });
    const b = await connectVia(second, "b", { mode: "off", localDelete: "ask" });
    const names = ["one.jpg", "two.jpg", "three.jpg"];
    await second.seed(names.map((filename) => ({ filename, bytes: `bytes of ${filename}` })));
    await call("refresh_remote_media", { siteId: b.siteId });
    await call("download_pending", { siteId: b.siteId });
    for (const name of names) removeFile(b.folder, name);
    const scanned = await call<Array<{ sync_status: string }>>("scan_local_folder", { siteId: b.siteId });
    expect(scanned.map((media) => media.sync_status)).toEqual(["pending_delete", "pending_delete", "pending_delete"]);

    const page = await openPaused();
    await choose(page, second.url);
    await settled();
    const dialog = page.getByRole("dialog", { name: "Local files removed" });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await dialog.getByTestId("removed-file").count()).toBe(3);
    expect(count("delete_remote")).toBe(0);
    expect((await attachmentsOf(second)).map((media) => media.status)).toEqual(["inherit", "inherit", "inherit"]);
  });

  it("a switch while A's pulse is out applies nothing of A to B, and the next pulse runs with B's mode", async () => {
    const a = await connectVia(plugin, "a", { mode: "push_pull" });
    const b = await connectVia(second, "b", { mode: "off" });
    await second.seed([{ filename: "remote-b.jpg", bytes: "bytes of remote-b.jpg" }]);
    await call("refresh_remote_media", { siteId: b.siteId });
    const page = await openPaused();

    // A's local pulse uploads a new file slowly; the remote tick meanwhile waits.
    writeFileSync(join(a.folder, "local-a.jpg"), "bytes of local-a.jpg");
    await plugin.fail({ method: "POST", path: `${API}/media`, delay_ms: 3000 });
    await page.clock.runFor(5000);
    await expect.poll(() => session.host.calls).toContain("upload_pending");
    await page.clock.runFor(5000);
    // B's settings answer only after A's pulse has ended: B's list is in, its settings not yet.
    let release!: () => void;
    const settingsHeld = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/__bridge", async (route) => {
      const call = route.request().postDataJSON() as { command: string; args: { siteId?: string } };
      if (call.command !== "get_site_settings" || call.args.siteId !== b.siteId) return route.continue();
      const response = await route.fetch();
      await settingsHeld;
      await route.fulfill({ response });
    });
    await choose(page, second.url);
    await expect.poll(() => attachments().then((found) => found.length), { timeout: 15_000 }).toBe(1);
    await sleep(1000);
    release();
    await settled();

    // B's mode is off: whatever pulse ran for B only refreshed and scanned.
    const movedForB = () =>
      session.host.requests
        .filter((request) => (request.args as { siteId?: string }).siteId === b.siteId)
        .map((request) => request.command)
        .filter((command) => command === "download_pending" || command === "upload_pending");
    expect(movedForB()).toEqual([]);
    await pulses(2);
    expect(movedForB()).toEqual([]);
    expect(hasFile(b.folder, "remote-b.jpg")).toBe(false);
    // A's answer came after the switch: B shows its own item only.
    expect((await attachments()).map((media) => media.filename)).toEqual(["local-a.jpg"]);
    await expect.poll(() => page.getByRole("button", { name: "Open site selector" }).innerText()).toContain(second.url);
    expect(await cards(page).count()).toBe(1);
    expect(await cards(page).first().getAttribute("aria-label")).toMatch(/^2026\/03\/remote-b\.jpg, [^,]+, Remote only$/);
  });

  it("site switching waits while the user's upload runs, and its answer shows under its own site", async () => {
    const a = await connectVia(plugin, "a", { mode: "off" });
    await connectVia(second, "b", { mode: "off" });
    writeFileSync(join(a.folder, "mine.jpg"), "bytes of mine.jpg");
    await call("scan_local_folder", { siteId: a.siteId });
    const page = await openPaused();
    await plugin.fail({ method: "POST", path: `${API}/media`, delay_ms: 3000 });
    await cards(page).first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Upload" }).click();
    await expect.poll(() => session.host.calls).toContain("upload_media");
    await page.getByRole("button", { name: "Open site selector" }).click();
    const entryB = page.locator("[data-site-entry]").filter({ hasText: second.url });
    expect(await entryB.isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await settled();
    expect(await page.getByRole("button", { name: "Open site selector" }).innerText()).toContain(plugin.url);
    await expect.poll(() => cards(page).first().getAttribute("aria-label")).toMatch(/mine\.jpg, [^,]+, Synced$/);
    await choose(page, second.url);
    await settled();
    expect(await cards(page).count()).toBe(0);
  });
});

describe("site settings and the remote pulse", () => {
  it("Reset starts the remote period over", async () => {
    const { page } = await openSite({ mode: "off" });
    await page.getByRole("button", { name: "Site Settings" }).click();
    await page.getByLabel("Pulse interval").fill("20");
    const refreshes = () => count("refresh_remote_media");
    const before = refreshes();
    await advance(8000);
    await page.getByRole("button", { name: "Reset" }).click();
    await expect.poll(() => page.getByLabel("Pulse interval").inputValue()).toBe("10");
    // The period in force was 10 s; after Reset it starts over from now.
    await advance(4000);
    expect(refreshes()).toBe(before);
    await advance(6500);
    expect(refreshes()).toBe(before + 1);
  });
});
