// Automatic sync in the page: the pulses run on the page's own timers, which
// the tests drive with Playwright's clock (paused, advanced on purpose), so
// every pulse happens exactly when a test says and never in between.
import { existsSync, mkdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FakePlugin } from "./harness/fake-plugin";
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

/**
 * Connects a site through the backend with the given settings, then opens
 * the page with a paused clock; the page starts on that site.
 */
async function openSite({ mode, localDelete = "ask" }: { mode: Mode; localDelete?: LocalDelete }) {
  const folder = join(session.root, "sync");
  mkdirSync(folder, { recursive: true });
  const site = await call<{ id: string }>("connect_site", {
    input: { site_url: plugin.url, username: plugin.user, application_password: plugin.password, local_root: folder },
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
  const { page } = session;
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await session.open();
  await expect.poll(() => page.getByTestId("view-title").innerText()).toBe("Fake Site");
  await settled();
  return { page, folder, siteId: site.id };
}

/** Waits until the page has had no command outstanding for a while. */
async function settled() {
  let quietSince = Date.now();
  const deadline = Date.now() + 20_000;
  while (Date.now() - quietSince < 400) {
    if (Date.now() > deadline) throw new Error("the page kept calling the backend");
    if (session.host.outstanding > 0) quietSince = Date.now();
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

const count = (name: string) => session.host.calls.filter((call) => call === name).length;
const attachments = () => plugin.media();
const toast = (page: Page, title: string) => page.locator("[data-sonner-toast]").filter({ hasText: title });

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
    await plugin.addMedia("remote.jpg", "remote bytes");
    await pulses(1);
    expect(existsSync(join(folder, "2026/03/remote.jpg"))).toBe(false);
    await pulses(1); // the remote pulse, 10 s after the settings were applied
    expect(existsSync(join(folder, "2026/03/remote.jpg"))).toBe(true);
    expect(count("upload_pending")).toBe(0);
  });

  it("off: scans and refreshes every period, but moves nothing", async () => {
    const { folder } = await openSite({ mode: "off" });
    writeFileSync(join(folder, "local.jpg"), "local bytes");
    await plugin.addMedia("remote.jpg", "remote bytes");
    const before = { scans: count("scan_local_folder"), refreshes: count("refresh_remote_media") };
    await pulses(6);
    // Every remote tick meets a running local pulse; it still runs each period.
    expect(count("scan_local_folder") - before.scans).toBeGreaterThanOrEqual(6);
    expect(count("refresh_remote_media") - before.refreshes).toBe(3);
    expect(count("upload_pending") + count("download_pending")).toBe(0);
    expect((await attachments()).map((media) => media.filename)).toEqual(["remote.jpg"]);
    expect(existsSync(join(folder, "2026/03/remote.jpg"))).toBe(false);
    await expect.poll(() => session.page.getByTestId("footer-count").innerText()).toBe("2 items");
  });

  it("keep running after a failing refresh, once the site answers again", async () => {
    const { folder } = await openSite({ mode: "pull" });
    await plugin.inject("GET", "/media", 500, { body: '{"code":"oops","message":"Broken"}' });
    await plugin.addMedia("remote.jpg", "remote bytes");
    await pulses(2);
    expect(count("refresh_remote_media")).toBeGreaterThanOrEqual(1);
    expect(existsSync(join(folder, "2026/03/remote.jpg"))).toBe(false);
    expect(await toast(session.page, "Action failed").count()).toBe(0);
    await plugin.clearInjections();
    await pulses(2);
    expect(existsSync(join(folder, "2026/03/remote.jpg"))).toBe(true);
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
    await expect.poll(() => toast(page, "1 file moved to trash").isVisible()).toBe(true);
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
    await plugin.addMedia("remote.jpg", "remote bytes");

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
    expect(await toast(page, "Action failed").count()).toBe(0);

    renameSync(`${folder}-away`, folder);
    await pulses(2);
    await expect.poll(() => notice.count()).toBe(0);
    expect(existsSync(join(folder, "2026/03/remote.jpg"))).toBe(true);
  });
});
