// Every connected site in step, shown or not, against the real command host
// and fake WordPress sites: the pulses run on the page's own timers, which
// the tests drive with Playwright's clock (paused, advanced on purpose).
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { API, type FakePlugin } from "./harness/fake-plugin";
import { launchBrowser, startPlugin, startSession, type Session } from "./harness/session";

let browser: Browser;
let session: Session;
const plugins: FakePlugin[] = [];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  session = await startSession(browser);
});

afterEach(async () => {
  await session?.close();
  for (const plugin of plugins.splice(0)) await plugin.stop();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function call<T>(command: string, args: unknown): Promise<T> {
  const answer = await session.host.call(command, args);
  if ("error" in answer) throw new Error(`${command}: ${answer.error}`);
  return answer.ok as T;
}

/** A fake WordPress site named `name`, connected through the backend with a folder of its own. */
async function connectSite(name: string, mode: "off" | "push" | "pull" | "push_pull") {
  const plugin = await startPlugin(name);
  plugins.push(plugin);
  const folder = join(session.root, name.replace(/\W+/g, "-"));
  mkdirSync(folder, { recursive: true });
  const site = await call<{ id: string }>("connect_site", {
    input: { site_url: plugin.url, username: plugin.user, application_password: plugin.password, local_root: folder },
  });
  await call("update_site_settings", {
    siteId: site.id,
    input: { auto_sync_mode: mode, local_delete_behavior: "ask", remote_delete_behavior: "ask", remote_refresh_interval_seconds: 10 },
  });
  return { plugin, folder, siteId: site.id };
}

/** Opens the page with a paused clock; it starts on the first site. */
async function openPaused(title: string): Promise<Page> {
  const { page } = session;
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await session.open();
  await expect.poll(() => page.getByTestId("view-title").innerText()).toBe(title);
  await settled();
  return page;
}

const outstanding = () =>
  session.page.evaluate(() => (window as unknown as { __orbisleOutstanding: number }).__orbisleOutstanding);

/** Waits until the page has had no command outstanding for a while. */
async function settled() {
  let quietSince = Date.now();
  const deadline = Date.now() + 30_000;
  while (Date.now() - quietSince < 400) {
    if (Date.now() > deadline) throw new Error("the page kept calling the backend");
    if ((await outstanding()) > 0 || session.host.outstanding > 0) quietSince = Date.now();
    await sleep(25);
  }
}

/** Advances the page's clock in steps of 5 s and lets what the timers started finish after each. */
async function advance(ms: number, step = 5000) {
  for (let done = 0; done < ms; done += step) {
    await session.page.clock.runFor(Math.min(step, ms - done));
    await settled();
  }
}

/** The attachments a fake WordPress lists in its library. */
async function library(plugin: FakePlugin): Promise<string[]> {
  const auth = `Basic ${Buffer.from(`${plugin.user}:${plugin.password}`).toString("base64")}`;
  const response = await fetch(`${plugin.url}${API}/media?status=active&per_page=100`, { headers: { authorization: auth } });
  const { items } = (await response.json()) as { items: Array<{ filename: string }> };
  return items.map((item) => item.filename);
}

const siteState = (page: Page, name: string) => page.locator(`[data-site-state]`).filter({ hasText: name });

describe("every site in the background", () => {
  it("keeps a second site in step while the first is shown, and the sidebar names each site's state", async () => {
    const first = await connectSite("Harbour Photos", "push");
    const second = await connectSite("Mountain Journal", "push");
    await second.plugin.seed([{ filename: "summit.jpg", bytes: "summit bytes" }]);
    const page = await openPaused("Harbour Photos");

    writeFileSync(join(second.folder, "trail.png"), "trail bytes");
    await advance(10_000);
    expect(await library(second.plugin)).toContain("trail.png");
    // The first site stays shown; the second one's pulses ran beside it.
    expect(await page.getByTestId("view-title").innerText()).toBe("Harbour Photos");
    expect(session.host.argsOf("upload_pending").some((args) => (args as { siteId: string }).siteId === second.siteId)).toBe(true);

    // Its remote refresh finds the WordPress-only file: one difference there, none here.
    await advance(10_000);
    await expect.poll(() => page.getByRole("button", { name: "Mountain Journal 1 difference", exact: true }).count()).toBe(1);
    await expect.poll(() => page.getByRole("button", { name: "Harbour Photos Current", exact: true }).count()).toBe(1);
    await session.screenshot("background-sidebar-two-sites");

    // Hidden, the page draws nothing and goes on syncing; shown, it draws again.
    await session.desktop.setWindowState(page, { visible: false, focused: false });
    await expect.poll(() => page.locator("aside").count()).toBe(0);
    writeFileSync(join(first.folder, "quay.png"), "quay bytes");
    await advance(10_000);
    expect(await library(first.plugin)).toContain("quay.png");
    await session.screenshot("background-window-hidden");
    await session.desktop.setWindowState(page, { visible: true, focused: true });
    await expect.poll(() => page.getByRole("button", { name: "Harbour Photos Current", exact: true }).count()).toBe(1);
    expect(session.desktop.statuses.at(-1)).toMatchObject({ differences: 1, paused: false });
  });

  it("sends a site that answered 429 with Retry-After: 30 nothing for 30 s, and backs off meanwhile", async () => {
    const { plugin, siteId } = await connectSite("Harbour Photos", "off");
    const page = await openPaused("Harbour Photos");
    await plugin.fail({ method: "GET", path: `${API}/media`, status: 429, body: "slow down", headers: { "Retry-After": "30" } });
    await advance(10_000);
    const refused = (await plugin.requests()).length;
    const refusedAt = Date.now();
    const attemptsBefore = session.host.calls.filter((command) => command === "refresh_remote_media").length;

    // Five minutes of the page's pulses in a few seconds: nothing reaches the site.
    await advance(5 * 60_000, 60_000);
    expect(Date.now() - refusedAt).toBeLessThan(30_000);
    expect((await plugin.requests()).length).toBe(refused);
    // The failing site was asked less and less often: 20, 40, 80, 160 s.
    const attempts = session.host.calls.filter((command) => command === "refresh_remote_media").length - attemptsBefore;
    expect(attempts).toBeLessThanOrEqual(5);
    await expect.poll(() => siteState(page, "Harbour Photos").textContent()).toMatch(/^Harbour Photos Error: WordPress/);

    // Once the 30 s have passed, the next pulse reaches the site again.
    await sleep(Math.max(0, refusedAt + 30_500 - Date.now()));
    await advance(5 * 60_000, 60_000);
    expect((await plugin.requests()).length).toBeGreaterThan(refused);
    const log = await call<{ items: Array<{ message: string }> }>("list_events", { siteId, query: "pause" });
    expect(log.items.map((event) => event.message)).toEqual([
      "WordPress answered HTTP 429 Too Many Requests and asked for a pause of 30 seconds; nothing is sent to it until the pause ends.",
    ]);
  });
});

// axe-core's own script, run inside the page.
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

interface AxeViolation {
  id: string;
  impact: string | null;
  help: string;
  nodes: Array<{ target: string[] }>;
}

/** The serious and critical violations of the page as it is now. */
async function audit(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: AxeViolation[] }> } }).axe;
    return (await axe.run(document, { resultTypes: ["violations"] })).violations;
  });
  return violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map((violation) => `${violation.id}: ${violation.help} (${violation.nodes.map((node) => node.target.join(" ")).join(", ")})`);
}

describe("accessibility", () => {
  it("finds no serious or critical violation in any view, the new controls included", async () => {
    const first = await connectSite("Harbour Photos", "push");
    const second = await connectSite("Mountain Journal", "off");
    await first.plugin.seed([{ filename: "boat.jpg", bytes: "boat bytes" }]);
    await second.plugin.seed([{ filename: "summit.jpg", bytes: "summit bytes" }]);
    const page = await openPaused("Harbour Photos");
    await advance(20_000);
    // axe-core waits on timers of its own: the clock runs from here on.
    await page.clock.resume();
    const found: Record<string, string[]> = {};
    const check = async (view: string) => {
      // Popovers and dialogs fade in: colours are measured once they are there.
      await sleep(400);
      found[view] = await audit(page);
    };

    await check("library");
    await page.getByRole("button", { name: "Recent Changes" }).click();
    await check("activity");
    await page.getByRole("button", { name: "Trash", exact: true }).click();
    await check("trash");
    await page.getByRole("button", { name: "Site Settings", exact: true }).click();
    await check("site settings");
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "App Settings" }).click();
    await expect.poll(() => page.getByRole("switch", { name: "Keep syncing when the window is closed" }).isEnabled()).toBe(true);
    await check("app settings");
    await page.getByRole("switch", { name: "Start at login" }).click();
    await expect.poll(() => page.getByRole("switch", { name: "Start at login" }).getAttribute("aria-checked")).toBe("true");
    await session.screenshot("background-app-settings");
    await page.locator("header button").last().click();
    await expect.poll(() => page.getByRole("button", { name: "Pause automatic sync" }).isVisible()).toBe(true);
    await check("sync activity popover");
    await page.getByRole("button", { name: "Pause automatic sync" }).click();
    await expect.poll(() => session.desktop.statuses.at(-1)?.paused).toBe(true);
    await check("sync activity popover, paused");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Open site selector" }).click();
    await check("site popover");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "Connect Site" }).click();
    await check("connect dialog");

    expect(found).toEqual(Object.fromEntries(Object.keys(found).map((view) => [view, []])));
    expect(Object.keys(found)).toHaveLength(9);
  }, 120_000);
});
