import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page, Request, Route } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FakePlugin } from "./harness/fake-plugin";
import { connectSite, toast, viewTitle } from "./harness/helpers";
import { launchBrowser, startPlugin, startSession, type Session } from "./harness/session";

let browser: Browser;
let session: Session;
let plugin: FakePlugin | undefined;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  session = await startSession(browser);
  plugin = undefined;
});

afterEach(async () => {
  await session?.close();
  await plugin?.stop();
});

const range = (page: Page) => page.getByTestId("activity-range");
const eventRows = (page: Page) => page.getByRole("list", { name: "Changes" }).getByRole("listitem");

interface BridgeCall {
  command: string;
  args: Record<string, unknown>;
}

const bridgeCall = (request: Request): BridgeCall | null =>
  request.url().endsWith("/__bridge") ? (request.postDataJSON() as BridgeCall) : null;

/** The arguments of the last event request the page sent. */
const lastEventRequest = () => session.host.argsOf("list_events").at(-1);

/**
 * Holds back the answers of the commands `which` picks until `release` is
 * called; `held` resolves once the first one has been sent.
 */
async function holdAnswers(page: Page, which: (call: BridgeCall) => boolean) {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  let markHeld!: () => void;
  const held = new Promise<void>((resolve) => (markHeld = resolve));
  const answered: Promise<void>[] = [];
  await page.route("**/__bridge", async (route: Route) => {
    const call = bridgeCall(route.request());
    if (!call || !which(call)) return route.continue();
    markHeld();
    let done!: () => void;
    answered.push(new Promise((resolve) => (done = resolve)));
    const response = await route.fetch();
    await gate;
    await route.fulfill({ response });
    done();
  });
  return {
    held,
    /** Lets the held answers through and waits until the page has had them. */
    release: async () => {
      release();
      await Promise.all(answered);
      // The page applies an answer a few tasks after receiving it.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    },
  };
}

/** Connects a new fake plugin's site through the account menu; returns the site's name. */
async function connectNewSite(folder: string): Promise<string> {
  plugin = await startPlugin();
  await connectSite(session, plugin, folder);
  return (await plugin.status()).site_name;
}

async function host<T>(command: string, args: unknown): Promise<T> {
  const answer = await session.host.call(command, args);
  if ("error" in answer) throw new Error(`${command}: ${answer.error}`);
  return answer.ok as T;
}

/**
 * A site whose log holds 26 events from real commands: 24 files found by a
 * scan of the sync folder ("Added … locally"), two of which are uploaded.
 */
async function siteWith26Events(): Promise<string> {
  const folder = join(session.root, "Sync");
  await session.open();
  await connectNewSite(folder);
  // With sync off the page's pulses upload nothing: the log holds only what
  // the test does. The reload makes the page read the new mode.
  const [connected] = await host<{ id: string }[]>("list_sites", {});
  const quiet = { auto_sync_mode: "off", local_delete_behavior: "ask", remote_delete_behavior: "ask", remote_refresh_interval_seconds: 300 };
  await host("update_site_settings", { siteId: connected!.id, input: quiet });
  await session.open();
  mkdirSync(folder, { recursive: true });
  for (let n = 1; n <= 20; n++) writeFileSync(join(folder, `photo-${String(n).padStart(2, "0")}.jpg`), `photo ${n}`);
  for (let n = 1; n <= 4; n++) writeFileSync(join(folder, `notes-${n}.txt`), `notes ${n}`);
  const [site] = await host<{ id: string }[]>("list_sites", {});
  const items = await host<{ id: string; filename: string }[]>("scan_local_folder", { siteId: site!.id });
  for (const name of ["photo-01.jpg", "photo-02.jpg"]) {
    const item = items.find((candidate) => candidate.filename === name)!;
    await host("upload_media", { siteId: site!.id, mediaItemId: item.id });
  }
  // A restart loads the site's log with the page.
  await session.open();
  await expect.poll(() => session.page.getByTestId("footer-count").innerText()).toBe("24 items");
  return site!.id;
}

async function chooseOption(page: Page, selectId: string, option: string) {
  await page.locator(`#${selectId}`).click();
  await page.getByRole("option", { name: option, exact: true }).click();
  await expect.poll(() => page.locator(`#${selectId}`).innerText()).toBe(option);
}

describe("activity log", () => {
  it("pages, searches and filters the events of real scans and uploads", async () => {
    const { page } = session;
    await siteWith26Events();
    await page.getByRole("button", { name: "Recent Changes" }).click();
    expect(await viewTitle(page).innerText()).toBe("Recent Changes");

    await expect.poll(() => range(page).innerText()).toBe("1-25 of 26");
    expect(await eventRows(page).count()).toBe(25);
    expect(await page.getByTestId("activity-page").innerText()).toBe("Page 1 of 2");
    const previous = page.getByRole("button", { name: "Previous" });
    const next = page.getByRole("button", { name: "Next" });
    expect(await previous.isDisabled()).toBe(true);
    expect(await eventRows(page).filter({ hasText: "Added locally" }).first().innerText()).toMatch(
      /Local[\s\S]*Added (photo|notes)-\d+\.(jpg|txt) locally/,
    );
    await session.screenshot("20-activity-page-1");

    await next.click();
    await expect.poll(() => range(page).innerText()).toBe("26-26 of 26");
    expect(await page.getByTestId("activity-page").innerText()).toBe("Page 2 of 2");
    expect(await eventRows(page).count()).toBe(1);
    expect(await next.isDisabled()).toBe(true);
    expect(lastEventRequest()).toMatchObject({ page: 2, perPage: 25 });

    // Searching starts again from page 1.
    const search = page.getByRole("searchbox", { name: "Search changes" });
    await search.fill("NOTES");
    await expect.poll(() => range(page).innerText()).toBe("1-4 of 4");
    expect(await page.getByTestId("activity-page").innerText()).toBe("Page 1 of 1");
    expect(await eventRows(page).allInnerTexts()).toEqual(Array(4).fill(expect.stringMatching(/Added notes-\d\.txt locally/)));
    expect(lastEventRequest()).toEqual({ siteId: expect.any(String), page: 1, perPage: 25, query: "NOTES", source: "all", action: "all" });

    // Only spaces is no search.
    await search.fill("   ");
    await expect.poll(() => range(page).innerText()).toBe("1-25 of 26");
    expect(lastEventRequest()).toMatchObject({ page: 1, query: "" });

    const filtersButton = page.getByRole("button", { name: "Activity filters" });
    expect(await filtersButton.getAttribute("class")).not.toContain("bg-blue-50");
    await filtersButton.click();
    const popover = page.getByRole("dialog", { name: "Change filters" });
    await expect.poll(() => popover.isVisible()).toBe(true);
    expect(await popover.getByRole("button", { name: "Clear filters" }).isDisabled()).toBe(true);
    await chooseOption(page, "activity-source-filter", "Sync action");
    await expect.poll(() => range(page).innerText()).toBe("1-2 of 2");
    expect(lastEventRequest()).toMatchObject({ page: 1, source: "sync", action: "all" });
    expect(await filtersButton.getAttribute("class")).toContain("bg-blue-50");
    // Events of one second have no set order, so the uploads are checked here, not on page 1.
    expect(await eventRows(page).allInnerTexts()).toEqual(
      Array(2).fill(expect.stringMatching(/Uploaded to WordPress[\s\S]*Sync[\s\S]*Uploaded photo-0[12]/)),
    );
    await session.screenshot("21-activity-filters");

    await chooseOption(page, "activity-action-filter", "Added");
    await expect.poll(() => range(page).innerText()).toBe("No changes");
    expect(lastEventRequest()).toMatchObject({ source: "sync", action: "added" });
    expect(await page.getByText("No changes match these filters").isVisible()).toBe(true);
    expect(await page.getByRole("navigation", { name: "Activity pages" }).count()).toBe(0);

    await chooseOption(page, "activity-source-filter", "Local app");
    await expect.poll(() => range(page).innerText()).toBe("1-24 of 24");

    await popover.getByRole("button", { name: "Clear filters" }).click();
    await expect.poll(() => range(page).innerText()).toBe("1-25 of 26");
    expect(lastEventRequest()).toMatchObject({ query: "", source: "all", action: "all" });
    expect(await search.inputValue()).toBe("");
    await page.keyboard.press("Escape");

    // The filters outlive a change of view.
    await search.fill("photo-1");
    await expect.poll(() => range(page).innerText()).toBe("1-10 of 10");
    await page.getByRole("button", { name: "All Files" }).click();
    await page.getByRole("button", { name: "Recent Changes" }).click();
    expect(await search.inputValue()).toBe("photo-1");
    expect(await range(page).innerText()).toBe("1-10 of 10");
  });

  it("sets aside the answer to an earlier search that arrives after a newer one", async () => {
    const { page } = session;
    await siteWith26Events();
    await page.getByRole("button", { name: "Recent Changes" }).click();
    await expect.poll(() => range(page).innerText()).toBe("1-25 of 26");

    const late = await holdAnswers(page, (call) => call.command === "list_events" && call.args.query === "photo");
    const search = page.getByRole("searchbox", { name: "Search changes" });
    await search.fill("photo");
    await late.held;
    await search.fill("notes");
    await expect.poll(() => range(page).innerText()).toBe("1-4 of 4");

    await late.release();
    expect(await range(page).innerText()).toBe("1-4 of 4");
    expect(await eventRows(page).count()).toBe(4);
  });

  it("shows an empty log with no range, no pager and its own text", async () => {
    const { page } = session;
    await session.open();
    await connectNewSite(join(session.root, "Sync"));
    await page.getByRole("button", { name: "Recent Changes" }).click();
    await expect.poll(() => range(page).innerText()).toBe("No changes");
    expect(await page.getByText("No activity yet").isVisible()).toBe(true);
    expect(await page.getByRole("navigation", { name: "Activity pages" }).count()).toBe(0);
  });
});

describe("site settings", () => {
  it("saves and resets the four settings, with the interval's limits, and App Settings shows the saved interval", async () => {
    const { page } = session;
    await session.open();
    const siteName = await connectNewSite(join(session.root, "Sync"));
    const [site] = await host<{ id: string }[]>("list_sites", {});
    await page.getByRole("button", { name: "Site Settings" }).click();
    expect(await viewTitle(page).innerText()).toBe(`${siteName} settings`);
    expect(await page.getByText(`These preferences apply only to ${siteName}.`).isVisible()).toBe(true);

    const interval = page.getByLabel("Pulse interval");
    const seconds = page.getByTestId("remote-refresh-interval-value");
    const save = page.getByRole("button", { name: "Save Settings" });
    const reset = page.getByRole("button", { name: "Reset" });
    await expect.poll(() => interval.inputValue()).toBe("10");
    expect(await page.locator("#auto-sync-mode").innerText()).toBe("Auto push");
    expect(await page.locator("#local-delete-behavior").innerText()).toBe("Ask before changing WordPress");
    expect(await page.locator("#remote-delete-behavior").innerText()).toBe("Ask before deleting local copy");
    expect(await page.getByLabel("Automatic media sync").getAttribute("id")).toBe("auto-sync-mode");
    expect(await page.getByLabel("When a WordPress attachment is deleted permanently").getAttribute("id")).toBe(
      "remote-delete-behavior",
    );
    expect(await interval.getAttribute("id")).toBe("remote-refresh-interval");
    expect([await save.isDisabled(), await reset.isDisabled()]).toEqual([true, true]);
    await session.screenshot("30-site-settings");

    for (const [typed, shown, savable] of [
      ["7", "7 seconds", true],
      ["4", "4 seconds", false],
      ["301", "301 seconds", false],
      ["", "0 seconds", false],
      ["300", "300 seconds", true],
      ["12.9", "12 seconds", true],
      ["10", "10 seconds", false],
    ] as const) {
      await interval.fill(typed);
      await expect.poll(() => seconds.innerText(), { message: `typed ${JSON.stringify(typed)}` }).toBe(shown);
      expect(await save.isDisabled(), `typed ${JSON.stringify(typed)}`).toBe(!savable);
    }
    expect(await interval.inputValue()).toBe("10");

    // A choice changed and changed back leaves nothing to save or reset.
    await chooseOption(page, "auto-sync-mode", "No auto sync");
    expect([await save.isDisabled(), await reset.isDisabled()]).toEqual([false, false]);
    // Back again from the keyboard: the open list starts on the chosen entry.
    const highlighted = (name: string) =>
      expect.poll(() => page.getByRole("option", { name, exact: true }).getAttribute("data-highlighted")).toBe("");
    await page.locator("#auto-sync-mode").focus();
    await page.keyboard.press("Enter");
    // The list focuses the chosen entry once it has placed itself, and moves
    // the focus for an arrow key on a later task: a key pressed before the
    // focus arrived acts on the entry it left (under load, input runs ahead
    // of that task), as a user would only press after seeing it move.
    await highlighted("No auto sync");
    await page.keyboard.press("ArrowDown");
    await highlighted("Auto push");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator("#auto-sync-mode").innerText()).toBe("Auto push");
    expect([await save.isDisabled(), await reset.isDisabled()]).toEqual([true, true]);

    await chooseOption(page, "auto-sync-mode", "Auto pull");
    await chooseOption(page, "remote-delete-behavior", "Keep local copy as local only");
    await interval.fill("60");
    await save.click();
    await expect.poll(() => toast(page, "Site settings saved").isVisible()).toBe(true);
    expect([await save.isDisabled(), await reset.isDisabled()]).toEqual([true, true]);
    expect(await host("get_site_settings", { siteId: site!.id })).toMatchObject({
      auto_sync_mode: "pull",
      local_delete_behavior: "ask",
      remote_delete_behavior: "keep_local",
      remote_refresh_interval_seconds: 60,
    });

    // Unsaved edits survive a visit elsewhere; Reset brings back what was saved.
    await chooseOption(page, "local-delete-behavior", "Download it again");
    await interval.fill("15");
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "App Settings" }).click();
    const refreshCard = page.locator("[data-slot=card]").filter({ hasText: "Remote Refresh" });
    expect(await refreshCard.innerText()).toContain("WordPress media changes are checked every 60 seconds while the app is idle.");
    expect(await refreshCard.getByText("60 seconds", { exact: true }).isVisible()).toBe(true);
    await session.screenshot("31-app-settings-saved-interval");

    await page.getByRole("button", { name: "Site Settings", exact: true }).click();
    await expect.poll(() => interval.inputValue()).toBe("15");
    expect(await page.locator("#local-delete-behavior").innerText()).toBe("Download it again");
    await reset.click();
    await expect.poll(() => interval.inputValue()).toBe("60");
    expect(await page.locator("#local-delete-behavior").innerText()).toBe("Ask before changing WordPress");
    expect(await page.locator("#auto-sync-mode").innerText()).toBe("Auto pull");
    expect(await page.locator("#remote-delete-behavior").innerText()).toBe("Keep local copy as local only");
    expect([await save.isDisabled(), await reset.isDisabled()]).toEqual([true, true]);

    // A restart loads what was saved.
    await session.open();
    await page.getByRole("button", { name: "Site Settings", exact: true }).click();
    await expect.poll(() => interval.inputValue()).toBe("60");
    expect(await page.locator("#auto-sync-mode").innerText()).toBe("Auto pull");
  });
});

describe("connecting", () => {
  it("leaves a user who went to Site Settings and removed the site during the first refresh on App Settings", async () => {
    const { page } = session;
    await session.open();
    // The connection's refresh ends by reloading the log; keep that answer back.
    const late = await holdAnswers(page, (call) => call.command === "list_events");
    const siteName = await connectNewSite(join(session.root, "Sync"));
    await late.held;

    await page.getByRole("button", { name: "Site Settings" }).click();
    expect(await viewTitle(page).innerText()).toBe(`${siteName} settings`);
    page.once("dialog", (dialog) => void dialog.accept());
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "Remove Site" }).click();
    await expect.poll(() => viewTitle(page).innerText()).toBe("App Settings");

    await late.release();
    expect(await viewTitle(page).innerText()).toBe("App Settings");
    expect(await page.getByText("No connected sites").isVisible()).toBe(true);
  });
});
