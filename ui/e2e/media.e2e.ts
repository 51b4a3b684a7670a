import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { API, type FakePlugin } from "./harness/fake-plugin";
import { card, cardPaths, connectSite, footer, toast, viewTitle } from "./harness/helpers";
import { png } from "./harness/images";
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

const grid = (page: Page) => page.getByRole("group", { name: /Media library|Trashed media/ });
const cards = (page: Page) => page.locator(".media-card");
const details = (page: Page) => page.getByRole("complementary", { name: "Media details" });

/**
 * A site with five remote images (one with alt text), a text file, a trashed
 * image, and one image only in the sync folder, scanned by the backend. The
 * page is reopened so it starts from the backend's list.
 */
async function openLibrary(): Promise<{ folder: string; siteId: string; ids: number[] }> {
  const { page, host } = session;
  const ids = await plugin.seed([
    { filename: "beach.png", bytes: png(60, 40, 1), mime_type: "image/png", alt_text: "Sunny shore", width: 60, height: 40 },
    { filename: "forest.png", bytes: png(60, 40, 2), mime_type: "image/png", width: 60, height: 40 },
    { filename: "city.png", bytes: png(60, 40, 3), mime_type: "image/png" },
    { filename: "river.png", bytes: png(60, 40, 4), mime_type: "image/png" },
    { filename: "hills.png", bytes: png(60, 40, 5), mime_type: "image/png" },
    { filename: "notes.txt", bytes: "plain words", mime_type: "text/plain" },
    { filename: "old.png", bytes: png(60, 40, 6), mime_type: "image/png", status: "trash" },
  ]);
  const folder = join(session.root, "Sync");
  await session.open();
  await connectSite(session, plugin, folder);
  await expect.poll(() => cards(page).count()).toBe(6);

  // The pulses keep scanning, but with sync off they move no file under the test.
  const sites = (await host.call("list_sites", {})) as { ok: Array<{ id: string }> };
  const siteId = sites.ok[0]?.id ?? "";
  const input = { auto_sync_mode: "off", local_delete_behavior: "ask", remote_delete_behavior: "ask", remote_refresh_interval_seconds: 300 };
  expect(await host.call("update_site_settings", { siteId, input })).toHaveProperty("ok");
  await session.open();
  await expect.poll(() => cards(page).count()).toBe(6);

  writeFileSync(join(folder, "local-only.png"), png(60, 40, 7));
  expect(await host.call("scan_local_folder", { siteId })).toHaveProperty("ok");
  await session.open();
  await expect.poll(() => cards(page).count()).toBe(7);
  return { folder, siteId, ids };
}

/** Every image in the grid has loaded real pixels. */
async function loadedImages(page: Page): Promise<Array<{ src: string; width: number }>> {
  return grid(page)
    .locator("img")
    .evaluateAll((images: HTMLImageElement[]) =>
      images.map((image) => ({ src: image.currentSrc, width: image.complete ? image.naturalWidth : 0 })),
    );
}

describe("media browser", () => {
  it("shows the library and the trash with real items and thumbnails of remote and local files", async () => {
    const { page } = session;
    await openLibrary();

    expect(await footer(page).innerText()).toBe("7 items");
    expect(await page.getByRole("button", { name: /^All Files/ }).innerText()).toContain("7");
    const beach = card(page, "2026/03/beach.png");
    expect(await beach.innerText()).toContain("beach.png");
    expect(await beach.getByRole("img", { name: "Remote only" }).count()).toBe(1);
    expect(await card(page, "local-only.png").getByRole("img", { name: "Local only" }).count()).toBe(1);
    // The text file has no thumbnail, only the file symbol.
    expect(await card(page, "2026/03/notes.txt").locator("img").count()).toBe(0);

    await expect.poll(async () => (await loadedImages(page)).filter((image) => image.width === 0)).toEqual([]);
    const sources = (await loadedImages(page)).map((image) => image.src);
    expect(sources).toHaveLength(6);
    expect(sources.filter((src) => src.includes("/__local/"))).toEqual([
      expect.stringMatching(/\/__local\/.*\/Sync\/local-only\.png\?orbisle_v=sha256%3A[0-9a-f]{64}$/),
    ]);
    expect(sources.filter((src) => src.startsWith(plugin.url))).toHaveLength(5);
    await session.screenshot("media-01-library");

    await page.getByRole("button", { name: /^Trash/ }).click();
    await expect.poll(() => viewTitle(page).innerText()).toBe("Trash");
    await expect.poll(() => cards(page).count()).toBe(1);
    expect(await card(page, "2026/03/old.png").getByRole("img", { name: "Trashed" }).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Add Files" }).count()).toBe(0);
    await expect.poll(async () => (await loadedImages(page)).map((image) => image.width)).toEqual([60]);
    await session.screenshot("media-02-trash");
  });

  it("searches names, paths and alt text, filters by status, and resets the filter in the trash", async () => {
    const { page } = session;
    await openLibrary();
    const search = page.getByRole("searchbox", { name: "Search media" });

    await search.fill("  SUNNY ");
    await expect.poll(() => cards(page).count()).toBe(1);
    expect((await cardPaths(page))[0]).toBe("2026/03/beach.png");
    await search.fill("2026/03/");
    await expect.poll(() => cards(page).count()).toBe(6);
    await search.fill("nothing like this");
    await expect.poll(() => page.getByText("No media in this view").isVisible()).toBe(true);
    await session.screenshot("media-03-empty-search");
    await search.fill("");

    const filters = page.getByRole("button", { name: "View and filter controls" });
    await filters.click();
    const popover = page.getByRole("dialog", { name: "View and filters" });
    await expect.poll(() => popover.isVisible()).toBe(true);
    expect(await popover.getByRole("button", { name: "Refresh WordPress" }).isDisabled()).toBe(false);
    await popover.getByRole("combobox", { name: "Status" }).click();
    await page.getByRole("option", { name: "Local only" }).click();
    await expect.poll(() => cards(page).count()).toBe(1);
    expect((await cardPaths(page))[0]).toBe("local-only.png");

    const zoom = popover.getByRole("slider", { name: "Media grid zoom" });
    expect(await zoom.getAttribute("aria-valuenow")).toBe("2");
    expect(await popover.innerText()).toContain("4 columns");
    await zoom.focus();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => popover.innerText()).toContain("5 columns");
    await session.screenshot("media-04-filters");
    await page.keyboard.press("Escape");
    expect(await filters.getAttribute("class")).toContain("bg-blue-50");

    await page.getByRole("button", { name: /^Trash/ }).click();
    await expect.poll(() => cards(page).count()).toBe(1);
    expect(await filters.getAttribute("class")).not.toContain("bg-blue-50");
    await page.getByRole("button", { name: /^All Files/ }).click();
    await expect.poll(() => cards(page).count()).toBe(7);
  });

  it("selects by click, Ctrl, Shift, Ctrl+A and keyboard, and clears on a click outside", async () => {
    const { page } = session;
    await openLibrary();
    const order = await cardPaths(page);
    const nth = (index: number) => card(page, order[index] ?? "");
    const pressed = () => cardPaths(page, { pressed: true });

    await nth(1).click();
    expect(await footer(page).innerText()).toBe("1 selected");
    await nth(3).click({ modifiers: ["Control"] });
    expect(await pressed()).toEqual([order[1], order[3]]);
    await nth(5).click({ modifiers: ["Shift"] });
    expect(await pressed()).toEqual([order[3], order[4], order[5]]);
    expect(await footer(page).innerText()).toBe("3 selected");
    await expect.poll(() => details(page).innerText()).toContain("3 files selected");
    await session.screenshot("media-05-three-selected");

    await nth(0).focus();
    await page.keyboard.press("Control+a");
    expect(await pressed()).toEqual(order);
    await expect.poll(() => details(page).innerText()).toContain("+ 1 more selected");
    await session.screenshot("media-06-all-selected");

    // A click on the grid's empty background clears the selection.
    const box = await grid(page).boundingBox();
    if (!box) throw new Error("the grid has no box");
    await page.mouse.click(box.x + box.width / 2, box.y + box.height - 5);
    expect(await pressed()).toEqual([]);
    expect(await footer(page).innerText()).toBe("7 items");

    // Keyboard: Enter selects, an arrow moves the focus, Shift+Space extends.
    await nth(0).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+Space");
    expect(await pressed()).toEqual(order.slice(0, 3));
    // A plain click on the only selected card leaves nothing selected.
    await nth(2).click({ modifiers: ["Control"] });
    await nth(1).click({ modifiers: ["Control"] });
    await nth(0).click();
    expect(await pressed()).toEqual([]);
  });

  it("shows one item's details and saves its metadata", async () => {
    const { page, host } = session;
    const { ids } = await openLibrary();

    await card(page, "2026/03/beach.png").click();
    const panel = details(page);
    await expect.poll(() => panel.getByRole("heading", { name: "beach.png" }).isVisible()).toBe(true);
    const text = await panel.innerText();
    for (const expected of ["Remote only", "60 x 40", "image/png", "2026/03/beach.png"]) expect(text).toContain(expected);
    await panel.getByRole("button", { name: /^Open WordPress URL/ }).click();
    await expect.poll(() => session.desktop.openedUrls).toEqual([`${plugin.url}/wp-content/uploads/2026/03/beach.png`]);
    await session.screenshot("media-07-details");

    await panel.getByRole("tab", { name: "Meta" }).click();
    expect(await panel.getByLabel("Alt text").inputValue()).toBe("Sunny shore");
    await panel.getByLabel("Alt text").fill("Waves at noon");
    await panel.getByLabel("Caption").fill("Summer");

    // WordPress refuses the first save: the message shows and the typed text stays.
    await plugin.fail({ method: "PATCH", path: `${API}/media/${ids[0]}`, status: 500, body: "database is away" });
    await panel.getByRole("button", { name: "Save Metadata" }).click();
    await expect.poll(() => toast(page, "Action failed").innerText()).toContain("database is away");
    expect(await panel.getByLabel("Alt text").inputValue()).toBe("Waves at noon");

    await panel.getByLabel("Alt text").press("Enter");
    await expect.poll(() => toast(page, "Metadata saved").isVisible()).toBe(true);
    expect(host.argsOf("update_metadata")).toHaveLength(2);
    expect(host.argsOf("update_metadata").slice(1)).toEqual([
      {
        siteId: expect.any(String),
        mediaItemId: expect.any(String),
        metadata: { alt_text: "Waves at noon", caption: "Summer", description: "" },
      },
    ]);
    await expect.poll(() => panel.getByLabel("Alt text").inputValue()).toBe("Waves at noon");
    await session.screenshot("media-08-metadata-saved");

    // An item without a WordPress attachment cannot be saved; the tab stays.
    await card(page, "local-only.png").click();
    await expect.poll(() => panel.getByRole("heading", { name: "local-only.png" }).isVisible()).toBe(true);
    expect(await panel.getByRole("button", { name: "Save Metadata" }).isDisabled()).toBe(true);
    expect(await panel.getByLabel("Alt text").inputValue()).toBe("");
  });
});

describe("accessibility", () => {
  /** The accessible name of the element that has the keyboard focus. */
  const focusedName = (page: Page) =>
    page.evaluate(() => (document.activeElement as HTMLElement | null)?.getAttribute("aria-label") ?? document.activeElement?.tagName);

  it("names each card by its path, status and size, and keeps the focus on a card that scrolls away or whose item goes", async () => {
    const { page, host } = session;
    const names = Array.from({ length: 60 }, (_, n) => `tile-${String(n).padStart(2, "0")}.png`);
    await plugin.seed(names.map((filename, n) => ({ filename, bytes: png(20, 20, n), mime_type: "image/png" })));
    await session.open();
    await connectSite(session, plugin, join(session.root, "Sync"));
    await expect.poll(() => footer(page).innerText()).toBe("60 items");
    const first = cards(page).first();
    expect(await first.getAttribute("aria-label")).toMatch(/^2026\/03\/tile-00\.png, \d+(\.\d)? K?B, Remote only$/);

    await first.focus();
    await grid(page).evaluate((element) => (element.scrollTop = element.scrollHeight));
    await expect.poll(() => card(page, "2026/03/tile-59.png").count()).toBe(1);
    expect(await focusedName(page)).toMatch(/^2026\/03\/tile-00\.png, /);

    // The focused card's item leaves the library: the card that takes its place gets the focus.
    await grid(page).evaluate((element) => (element.scrollTop = 0));
    const second = card(page, "2026/03/tile-01.png");
    await second.focus();
    const sites = (await host.call("list_sites", {})) as { ok: Array<{ id: string }> };
    const trashed = await host.call("delete_remote", { siteId: sites.ok[0]?.id, mediaItemId: await second.getAttribute("data-media-id") });
    expect(trashed).toHaveProperty("ok");
    // The next local pulse brings the list without it.
    await expect.poll(() => card(page, "2026/03/tile-01.png").count(), { timeout: 15_000 }).toBe(0);
    await expect.poll(() => focusedName(page)).toMatch(/^2026\/03\/tile-02\.png, /);
  });
});
