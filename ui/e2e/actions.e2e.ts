import { existsSync, readFileSync, writeFileSync, mkdirSync } from "node:fs";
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

const cards = (page: Page) => page.locator(".media-card");
const details = (page: Page) => page.getByRole("complementary", { name: "Media details" });
const menu = (page: Page) => page.getByRole("menu");
const menuTexts = async (page: Page) =>
  (await menu(page).locator("[role=menuitem], [role=separator]").evaluateAll((nodes) =>
    nodes.map((node) =>
      node.getAttribute("role") === "separator"
        ? "|"
        : `${node.textContent ?? ""}${node.hasAttribute("data-disabled") ? " (off)" : ""}`,
    ),
  )) as string[];

/** No user-started work runs: the sync activity button shows no running label. */
async function waitIdle(page: Page): Promise<void> {
  await expect
    .poll(() => page.locator("header button").last().innerText())
    .not.toMatch(/Working|Refreshing|Loading|Uploading|Adding|Downloading|Replacing|Scanning/);
}

/** Answers every confirmation with `answer` and records the questions. */
function confirmations(page: Page, answer: boolean): string[] {
  const questions: string[] = [];
  page.on("dialog", (dialog) => {
    questions.push(dialog.message());
    void (answer ? dialog.accept() : dialog.dismiss());
  });
  return questions;
}

async function siteId(): Promise<string> {
  const sites = (await session.host.call("list_sites", {})) as { ok: Array<{ id: string }> };
  return sites.ok[0]?.id ?? "";
}

/** Connects a site over `media`, downloads everything when asked, and reopens the page on the backend's list. */
async function openLibrary(
  media: Parameters<FakePlugin["seed"]>[0],
  { download = false } = {},
): Promise<{ folder: string; siteId: string; ids: number[] }> {
  const ids = await plugin.seed(media);
  const folder = join(session.root, "Sync");
  await session.open();
  await connectSite(session, plugin, folder);
  await expect.poll(() => session.host.argsOf("refresh_remote_media").length).toBeGreaterThan(0);
  await waitIdle(session.page);
  const id = await siteId();
  if (download) expect(await session.host.call("download_pending", { siteId: id })).toHaveProperty("ok");
  await session.open();
  await waitIdle(session.page);
  return { folder, siteId: id, ids };
}

describe("showing a file", () => {
  it("shows the file in its folder from the context menu and the details panel, never opening it", async () => {
    const { page, desktop } = session;
    const { folder } = await openLibrary(
      [{ filename: "invoice\u202egpj.jar", bytes: "PK not a photo", mime_type: "application/java-archive" }],
      { download: true },
    );
    const file = join(folder, "invoice_gpj.jar");
    expect(existsSync(file)).toBe(true);
    const invoice = card(page, "2026/03/invoice\u202egpj.jar");
    await invoice.click({ button: "right" });
    await menu(page).getByRole("menuitem", { name: "Show in Folder" }).click();
    await expect.poll(() => desktop.revealedPaths).toEqual([file]);
    // The context-menu gesture selected the card alone: the details panel shows it.
    await details(page).getByRole("button", { name: "Show in Folder" }).click();
    await expect.poll(() => desktop.revealedPaths).toEqual([file, file]);
    expect(desktop.openedPaths).toEqual([]);
  });
});

describe("single-item actions", () => {
  it("downloads from the context menu, trashes from the popover and restores from the details panel", async () => {
    const { page, host } = session;
    const questions = confirmations(page, true);
    await openLibrary([{ filename: "beach.png", bytes: png(60, 40, 1), mime_type: "image/png" }]);
    const beach = card(page, "2026/03/beach.png");

    await beach.click({ button: "right" });
    await expect.poll(() => menuTexts(page)).toEqual([
      "|",
      "Show in Folder",
      "Open URL",
      "|",
      "Accept Difference",
      "|",
      "Replace File",
      "Download",
      "Move to Trash",
    ]);
    await session.screenshot("actions-01-context-menu");
    await menu(page).getByRole("menuitem", { name: "Download" }).click();
    await expect.poll(() => beach.getByRole("img", { name: "Synced" }).count()).toBe(1);
    expect(host.argsOf("download_media")).toHaveLength(1);

    // The card is selected alone by the context-menu gesture; the popover acts on it.
    await details(page).getByRole("button", { name: "Media actions" }).click();
    const popover = page.getByRole("dialog", { name: "Media actions" });
    await expect.poll(() => popover.getByRole("button").allInnerTexts()).toEqual(["Replace File", "Download", "Move to Trash"]);
    await session.screenshot("actions-02-popover");
    await popover.getByRole("button", { name: "Move to Trash" }).click();
    await expect.poll(() => toast(page, "Moved to trash").count()).toBe(1);
    expect(questions).toEqual(["Move beach.png to WordPress trash?"]);
    await expect.poll(() => cards(page).count()).toBe(0);

    await page.getByRole("button", { name: /^Trash/ }).click();
    await expect.poll(() => viewTitle(page).innerText()).toBe("Trash");
    await card(page, "2026/03/beach.png").click();
    await details(page).getByRole("button", { name: "Restore" }).click();
    await expect.poll(() => toast(page, "Restored from trash").count()).toBe(1);
    await expect.poll(() => cards(page).count()).toBe(0);
    await page.getByRole("button", { name: /^All Files/ }).click();
    await expect.poll(() => card(page, "2026/03/beach.png").getByRole("img", { name: "Synced" }).count()).toBe(1);
    expect(host.calls.filter((call) => ["delete_remote", "restore_remote"].includes(call))).toEqual([
      "delete_remote",
      "restore_remote",
    ]);
  });

  it("asks before a download replaces local changes, and does nothing on no", async () => {
    const { page, host } = session;
    const questions = confirmations(page, false);
    const { folder, siteId: id } = await openLibrary([{ filename: "photo.png", bytes: png(60, 40, 2), mime_type: "image/png" }], {
      download: true,
    });
    // Without automatic push no pulse sends the change before the user acts;
    // the reload makes the page's pulses read the new mode before the edit.
    const input = { auto_sync_mode: "off", local_delete_behavior: "ask", remote_delete_behavior: "ask", remote_refresh_interval_seconds: 300 };
    expect(await host.call("update_site_settings", { siteId: id, input })).toHaveProperty("ok");
    await session.open();
    await waitIdle(page);
    writeFileSync(join(folder, "photo.png"), png(64, 48, 9));
    expect(await host.call("scan_local_folder", { siteId: id })).toHaveProperty("ok");
    await session.open();
    const photo = card(page, "2026/03/photo.png");
    await expect.poll(() => photo.getByRole("img", { name: "Changed locally" }).count()).toBe(1);

    await photo.click();
    await details(page).getByRole("button", { name: "Download" }).click();
    await expect.poll(() => questions).toEqual([
      "Download photo.png from WordPress? The local changes to this file will be replaced and cannot be recovered.",
    ]);
    expect(host.argsOf("download_media")).toEqual([]);
    expect(readFileSync(join(folder, "photo.png")).equals(png(64, 48, 9))).toBe(true);
  });

  it("replaces a jpg by a jpeg at once, a png after the conversion dialog, and refuses a gif", async () => {
    const { page, host, desktop } = session;
    await openLibrary([{ filename: "photo.jpg", bytes: "old bytes", mime_type: "image/jpeg" }], { download: true });
    const outside = join(session.root, "outside");
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(outside, "new.jpeg"), "new bytes");
    writeFileSync(join(outside, "new.png"), png(30, 20, 3));
    writeFileSync(join(outside, "anim.gif"), "GIF89a");
    const photo = card(page, "2026/03/photo.jpg");
    await photo.click();

    desktop.answerNextPicker(join(outside, "new.jpeg"));
    await details(page).getByRole("button", { name: "Replace File..." }).click();
    await expect.poll(() => toast(page, "File replaced").count()).toBe(1);
    expect(host.argsOf("replace_remote")).toEqual([
      { siteId: expect.any(String), mediaItemId: expect.any(String), replacementPath: join(outside, "new.jpeg"), allowConversion: false },
    ]);
    expect(desktop.dialogs.at(-1)).toEqual({ directory: false, multiple: false, title: "Choose replacement file" });

    desktop.answerNextPicker(join(outside, "anim.gif"));
    await details(page).getByRole("button", { name: "Replace File..." }).click();
    await expect.poll(() => toast(page, "Choose a compatible image file").count()).toBe(1);
    expect(host.argsOf("replace_remote")).toHaveLength(1);

    desktop.answerNextPicker(join(outside, "new.png"));
    await details(page).getByRole("button", { name: "Replace File..." }).click();
    const dialog = page.getByRole("dialog", { name: "Convert replacement image?" });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await dialog.innerText()).toContain("photo.jpg uses .jpg. The selected .png file will be converted before replacing it.");
    await session.screenshot("actions-03-conversion-dialog");
    await dialog.getByRole("button", { name: "Convert and Replace" }).click();
    await expect.poll(() => dialog.isVisible()).toBe(false);
    await expect.poll(() => host.argsOf("replace_remote").length).toBe(2);
    expect(host.argsOf("replace_remote")[1]).toMatchObject({ replacementPath: join(outside, "new.png"), allowConversion: true });
    await expect.poll(() => toast(page, "File replaced").count()).toBeGreaterThan(0);
    await waitIdle(page);
    expect(await card(page, "2026/03/photo.jpg").getAttribute("aria-pressed")).toBe("true");
  });
});

describe("selection actions", () => {
  it("moves only the visible selected cards to the trash when a search hides the rest", async () => {
    const { page, host } = session;
    const questions = confirmations(page, true);
    await openLibrary(
      ["apple", "apricot", "berry", "cherry"].map((name, n) => ({ filename: `${name}.png`, bytes: png(20, 20, n), mime_type: "image/png" })),
    );
    await card(page, "2026/03/apple.png").click();
    await page.keyboard.press("Control+a");
    await expect.poll(() => footer(page).innerText()).toBe("4 selected");

    // A search hides two of them; the selection stays until an action trims it.
    await page.getByRole("searchbox", { name: "Search media" }).fill("ap");
    await expect.poll(() => cards(page).count()).toBe(2);
    expect(await footer(page).innerText()).toBe("4 selected");
    await page.getByRole("searchbox", { name: "Search media" }).fill("");
    await expect.poll(() => cards(page).count()).toBe(4);
    expect(await cardPaths(page, { pressed: true })).toHaveLength(4);
    await page.getByRole("searchbox", { name: "Search media" }).fill("ap");
    await expect.poll(() => cards(page).count()).toBe(2);
    await card(page, "2026/03/apricot.png").click({ button: "right" });
    expect(await menu(page).innerText()).toContain("4 selected files");
    await menu(page).getByRole("menuitem", { name: "Move Selected to Trash" }).click();
    await expect.poll(() => toast(page, "2 files moved to trash").count()).toBe(1);
    expect(questions).toEqual(["Move 2 selected files to WordPress trash?"]);
    expect(host.argsOf("delete_remote")).toHaveLength(2);
    await expect.poll(() => footer(page).innerText()).toBe("2 items");
    await page.getByRole("searchbox", { name: "Search media" }).fill("");
    await expect.poll(() => cards(page).count()).toBe(2);
  });

  it("permanently deletes a selection, stopping at a failure on the third", async () => {
    const { page, host } = session;
    const questions = confirmations(page, true);
    const names = ["a", "b", "c", "d", "e"];
    const { ids } = await openLibrary(
      names.map((name, n) => ({ filename: `${name}.png`, bytes: png(20, 20, n), mime_type: "image/png", status: "trash" as const })),
    );
    await page.getByRole("button", { name: /^Trash/ }).click();
    await expect.poll(() => cards(page).count()).toBe(5);
    await card(page, "2026/03/a.png").click();
    await page.keyboard.press("Control+a");
    await expect.poll(() => footer(page).innerText()).toBe("5 selected");

    await card(page, "2026/03/b.png").click({ button: "right" });
    await expect.poll(() => menuTexts(page)).toEqual(["|", "Restore Selected", "Delete Permanently"]);
    expect(await menu(page).innerText()).toContain("5 selected files");
    await page.keyboard.press("Escape");
    await expect.poll(() => details(page).getByRole("button").allInnerTexts()).toEqual(
      expect.arrayContaining(["Restore Selected", "Delete Permanently..."]),
    );
    await session.screenshot("actions-04-selection-summary");

    const order = await cardPaths(page);
    const third = order[2] as string;
    const thirdId = ids[names.indexOf(third.replace("2026/03/", "").replace(".png", ""))];
    await plugin.fail({ method: "POST", path: `${API}/media/${thirdId}/permanent-delete`, status: 500, body: "boom" });
    await details(page).getByRole("button", { name: "Delete Permanently..." }).click();
    await expect.poll(() => toast(page, "Permanent delete failed").count()).toBe(1);
    expect(questions).toEqual([
      "Permanently delete 5 selected files from WordPress and remove local trash copies? This cannot be undone.",
    ]);
    expect(await toast(page, "Permanent delete failed").innerText()).toContain("2 files deleted before the error. WordPress returned HTTP 500");
    expect(host.argsOf("delete_permanently_remote")).toHaveLength(3);
    await expect.poll(() => cards(page).count()).toBe(3);
    await expect.poll(() => footer(page).innerText()).toBe("3 selected");
  });
});

describe("adding files", () => {
  it("adds files from the picker and by a drop, and refuses a drop while busy", async () => {
    const { page, host, desktop } = session;
    const { folder, ids } = await openLibrary([{ filename: "seed.png", bytes: png(20, 20, 1), mime_type: "image/png" }]);
    const outside = join(session.root, "outside");
    mkdirSync(outside, { recursive: true });
    for (const name of ["one.png", "two.png", "three.png"]) writeFileSync(join(outside, name), png(20, 20, name.length));

    desktop.answerNextPicker([join(outside, "one.png"), join(outside, "two.png"), join(outside, "one.png")]);
    await page.getByRole("button", { name: "Add Files" }).click();
    await expect.poll(() => toast(page, "2 files added").count()).toBe(1);
    expect(desktop.dialogs.at(-1)).toEqual({ directory: false, multiple: true, title: "Add media files" });
    expect(host.argsOf("import_files")).toEqual([
      { siteId: expect.any(String), paths: [join(outside, "one.png"), join(outside, "two.png")] },
    ]);
    expect(existsSync(join(folder, "one.png"))).toBe(true);
    await waitIdle(page);

    await desktop.dragDrop(page, "enter", [join(outside, "three.png")]);
    await expect.poll(() => page.getByTestId("drop-overlay").isVisible()).toBe(true);
    expect(await page.getByTestId("drop-overlay").innerText()).toBe("Drop files to add them");
    await session.screenshot("actions-05-drop-overlay");
    await desktop.dragDrop(page, "drop", [join(outside, "three.png")]);
    await expect.poll(() => page.getByTestId("drop-overlay").count()).toBe(0);
    await expect.poll(() => toast(page, "1 file added").count()).toBe(1);
    await expect.poll(() => existsSync(join(folder, "three.png"))).toBe(true);
    await waitIdle(page);

    // A slow download keeps the page busy while the next drop arrives.
    await plugin.fail({ method: "GET", path: `${API}/media/${ids[0]}/file`, delay_ms: 4000 });
    await card(page, "2026/03/seed.png").click();
    await details(page).getByRole("button", { name: "Download" }).click();
    await expect.poll(() => page.locator("header button").last().innerText()).toMatch(/Working/);
    const importsBefore = host.argsOf("import_files").length;
    await desktop.dragDrop(page, "drop", [join(outside, "one.png")]);
    await expect.poll(() => toast(page, "Sync is already running").count()).toBe(1);
    expect(host.argsOf("import_files")).toHaveLength(importsBefore);
  });
});
