import { existsSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FakePlugin } from "./harness/fake-plugin";
import {
  activeSiteName,
  connectSite as connectSiteWith,
  fillConnectForm,
  footer,
  removeActiveSite,
  toast,
  viewTitle,
} from "./harness/helpers";
import {
  launchBrowser,
  PLUGIN_PASSWORD,
  PLUGIN_USER,
  startPlugin,
  startSession,
  type Session,
} from "./harness/session";

let browser: Browser;
let session: Session;
let plugins: FakePlugin[];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  session = await startSession(browser);
  plugins = [];
});

afterEach(async () => {
  await session?.close();
  await Promise.all(plugins.map((plugin) => plugin.stop()));
});

async function newPlugin(): Promise<FakePlugin> {
  const plugin = await startPlugin();
  plugins.push(plugin);
  return plugin;
}

const connectSite = (plugin: FakePlugin, folder: string) => connectSiteWith(session, plugin, folder);

// Removing a site asks first, and reminds that its application password
// stays valid in WordPress until it is revoked there.
const removeQuestion = (name: string) =>
  `Remove ${name} from this app? Local files will stay in place. ` +
  "Revoke its application password in WordPress afterwards (Users, Profile, Application Passwords).";

describe("first start", () => {
  it("with no site shows the welcome card, no sites, 0 items, and refreshes no icons", async () => {
    const { page, host } = session;
    await session.open();

    await expect.poll(() => page.getByText("Connect a WordPress site", { exact: true }).first().isVisible()).toBe(true);
    await expect.poll(() => page.getByText("Add a site before browsing, syncing, or editing media from your desktop.").isVisible()).toBe(true);
    expect(await footer(page).innerText()).toBe("0 items");
    expect(await viewTitle(page).innerText()).toBe("No site selected");
    expect(await activeSiteName(page)).toBe("No website selected");
    expect(await page.getByRole("button", { name: "Site Settings" }).isDisabled()).toBe(true);
    await session.screenshot("01-welcome");

    await page.getByRole("button", { name: "Open site selector" }).click();
    const empty = page.getByRole("button", { name: "No connected sites" });
    await expect.poll(() => empty.isVisible()).toBe(true);
    expect(await empty.isDisabled()).toBe(true);
    await session.screenshot("02-site-popover-empty");

    expect(host.calls).toEqual(["list_sites"]);
  });
});

describe("connecting", () => {
  it("with a blank folder shows the backend's refusal and keeps the dialog and fields", async () => {
    const { page } = session;
    const plugin = await newPlugin();
    await session.open();

    await page.getByRole("button", { name: "Connect Site" }).click();
    const dialog = page.getByRole("dialog", { name: "Connect WordPress Site" });
    await fillConnectForm(page, plugin);
    await dialog.getByRole("button", { name: "Connect Site" }).click();

    const failure = toast(page, "Action failed");
    await expect.poll(() => failure.isVisible()).toBe(true);
    expect(await failure.innerText()).toContain("Choose a local sync folder first.");
    expect(await dialog.isVisible()).toBe(true);
    expect(await page.getByLabel("WordPress URL").inputValue()).toBe(plugin.url);
    expect(await page.getByLabel("Username").inputValue()).toBe(plugin.user);
    expect(await page.getByLabel("Application Password").inputValue()).toBe(PLUGIN_PASSWORD);
    expect(await page.getByLabel("Local Folder").inputValue()).toBe("");
    expect(session.host.calls).toContain("connect_site");
    await session.screenshot("03-connect-blank-folder");

    // A cancelled picker changes nothing; Cancel closes and keeps what was typed.
    await dialog.getByRole("button", { name: "Choose folder" }).click();
    await expect.poll(() => session.desktop.dialogs.length).toBe(1);
    expect(await page.getByLabel("Local Folder").inputValue()).toBe("");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => dialog.isVisible()).toBe(false);
    await page.getByRole("button", { name: "Connect Site" }).click();
    expect(await page.getByLabel("Username").inputValue()).toBe(plugin.user);
    expect(await page.getByLabel("Application Password").inputValue()).toBe(PLUGIN_PASSWORD);
  });

  it("keeps the form from submitting while the URL is not a URL", async () => {
    const { page, host } = session;
    await session.open();
    await page.getByRole("button", { name: "Connect Site" }).click();
    await page.getByLabel("WordPress URL").fill("not a url");
    await page.getByLabel("Username").fill(PLUGIN_USER);
    await page.getByLabel("Application Password").fill(PLUGIN_PASSWORD);
    await page.getByRole("dialog").getByRole("button", { name: "Connect Site" }).click();
    expect(await page.getByLabel("WordPress URL").evaluate((input: HTMLInputElement) => input.validity.valid)).toBe(false);
    expect(host.calls).not.toContain("connect_site");
  });

  it("makes the new site active, shows its library and asks WordPress for its media", async () => {
    const { page, host, desktop } = session;
    const plugin = await newPlugin();
    const { site_name } = await plugin.status();
    const folder = join(session.root, "Sync A");
    await session.open();

    await connectSite(plugin, folder);

    await expect.poll(() => activeSiteName(page)).toBe(site_name);
    expect(await viewTitle(page).innerText()).toBe(site_name);
    expect(await page.getByRole("button", { name: "All Files" }).getAttribute("aria-current")).toBe("page");
    expect(await page.getByText("Add a site before browsing").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Site Settings" }).isDisabled()).toBe(false);
    expect(await page.getByRole("complementary").getByText(folder).isVisible()).toBe(true);
    expect(existsSync(join(folder, "Trash"))).toBe(true);
    expect(desktop.dialogs).toEqual([{ directory: true, multiple: false, title: "Choose sync folder" }]);
    await page.getByRole("button", { name: "Open sync folder" }).click();
    await expect.poll(() => desktop.openedPaths).toEqual([folder]);

    // After the site is stored, its settings load and a WordPress refresh runs.
    await expect.poll(() => host.calls.slice(host.calls.indexOf("connect_site"))).toEqual(
      expect.arrayContaining(["connect_site", "get_site_settings", "refresh_remote_media"]),
    );
    const order = host.calls.slice(host.calls.indexOf("connect_site"));
    expect(order.indexOf("get_site_settings")).toBeLessThan(order.indexOf("refresh_remote_media"));
    await session.screenshot("04-connected-library");

    await page.getByRole("button", { name: "Account" }).click();
    const menu = page.getByRole("menu");
    await expect.poll(() => menu.innerText()).toContain(PLUGIN_USER);
    expect(await menu.innerText()).toContain(plugin.url.replace("http://", ""));
    await session.screenshot("04b-account-menu");
    await page.keyboard.press("Escape");

    // The form keeps what was typed except the password.
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "Connect Site" }).click();
    expect(await page.getByLabel("WordPress URL").inputValue()).toBe(plugin.url);
    expect(await page.getByLabel("Application Password").inputValue()).toBe("");
    expect(await page.getByLabel("Local Folder").inputValue()).toBe(folder);
  });

  it("appends a second site, makes it active, and starts the next session on the first", async () => {
    const { page, host } = session;
    const first = await newPlugin();
    const second = await newPlugin();
    const firstName = (await first.status()).site_name;
    await session.open();

    await connectSite(first, join(session.root, "Sync A"));
    await expect.poll(() => activeSiteName(page)).toBe(firstName);
    await connectSite(second, join(session.root, "Sync B"));
    await expect.poll(() => page.getByRole("button", { name: "Open site selector" }).innerText()).toContain(second.url);

    await page.getByRole("button", { name: "Open site selector" }).click();
    const entries = page.locator("[data-site-entry]");
    await expect.poll(() => entries.count()).toBe(2);
    expect(await entries.nth(0).innerText()).toContain(first.url);
    expect(await entries.nth(1).innerText()).toContain(second.url);
    expect(await entries.nth(1).getAttribute("aria-current")).toBe("true");
    expect(await entries.nth(0).getAttribute("aria-current")).toBeNull();
    await session.screenshot("05-two-sites-popover");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "App Settings" }).click();
    const rows = page.locator("[data-site-row]");
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.nth(0).innerText()).toContain(first.url);
    expect(await rows.nth(1).innerText()).toContain("Selected");
    expect(await rows.nth(1).getByRole("button", { name: "Select" }).isDisabled()).toBe(true);
    await session.screenshot("06-app-settings-two-sites");

    // A restart lists the sites, chooses the first, then refreshes the icons.
    // The first page leaves before the count starts: a pulse of its own
    // sent while the new one loads would otherwise come first.
    await page.goto("about:blank");
    await expect.poll(() => host.outstanding).toBe(0);
    host.calls.length = 0;
    await session.open();
    await expect.poll(() => page.getByRole("button", { name: "Open site selector" }).innerText()).toContain(first.url);
    await expect.poll(() => host.calls).toContain("refresh_site_icons");
    expect(host.calls.slice(0, 4)).toEqual(
      expect.arrayContaining(["list_sites", "list_media", "list_events", "get_site_settings"]),
    );
    expect(host.calls[0]).toBe("list_sites");
  });
});

describe("App Settings rows", () => {
  it("choose, open the settings of, and remove their own site", async () => {
    const { page } = session;
    const first = await newPlugin();
    const second = await newPlugin();
    const secondName = (await second.status()).site_name;
    await session.open();
    await connectSite(first, join(session.root, "Sync A"));
    await connectSite(second, join(session.root, "Sync B"));
    const selector = page.getByRole("button", { name: "Open site selector" });
    await expect.poll(() => selector.innerText()).toContain(second.url);

    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "App Settings" }).click();
    const rows = page.locator("[data-site-row]");
    await rows.nth(0).getByRole("button", { name: "Select" }).click();
    await expect.poll(() => selector.innerText()).toContain(first.url);
    await expect.poll(() => rows.nth(0).innerText()).toContain("Selected");
    expect(await viewTitle(page).innerText()).toBe("App Settings");

    await rows.nth(1).getByRole("button", { name: "Site Settings" }).click();
    await expect.poll(() => viewTitle(page).innerText()).toBe(`${secondName} settings`);
    expect(await selector.innerText()).toContain(second.url);

    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "App Settings" }).click();
    page.once("dialog", (dialog) => void dialog.accept());
    await rows.nth(0).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => rows.count()).toBe(1);
    expect(await rows.nth(0).innerText()).toContain(second.url);
    expect(await selector.innerText()).toContain(second.url);
    expect(await viewTitle(page).innerText()).toBe("App Settings");
  });
});

describe("removing", () => {
  it("the active site asks first and then activates the first remaining site", async () => {
    const { page, host } = session;
    const first = await newPlugin();
    const second = await newPlugin();
    const firstName = (await first.status()).site_name;
    const secondName = (await second.status()).site_name;
    await session.open();
    await connectSite(first, join(session.root, "Sync A"));
    await connectSite(second, join(session.root, "Sync B"));
    await expect.poll(() => page.getByRole("button", { name: "Open site selector" }).innerText()).toContain(second.url);

    // Declining the confirmation removes nothing.
    page.once("dialog", (dialog) => void dialog.dismiss());
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: "Remove Site" }).click();
    await expect.poll(() => page.getByRole("menu").count()).toBe(0);
    expect(host.calls).not.toContain("remove_site");

    await removeActiveSite(page, removeQuestion(secondName));
    await expect.poll(() => toast(page, "Site removed").isVisible()).toBe(true);
    await expect.poll(() => page.getByRole("button", { name: "Open site selector" }).innerText()).toContain(first.url);
    expect(await activeSiteName(page)).toBe(firstName);
    expect(existsSync(join(session.root, "Sync B"))).toBe(true);
    await session.screenshot("07-removed-active-site");
  });

  it("the last site while on Site Settings switches to App Settings", async () => {
    const { page } = session;
    const plugin = await newPlugin();
    const { site_name } = await plugin.status();
    await session.open();
    await connectSite(plugin, join(session.root, "Sync A"));
    await expect.poll(() => activeSiteName(page)).toBe(site_name);

    await page.getByRole("button", { name: "Site Settings" }).click();
    expect(await viewTitle(page).innerText()).toBe(`${site_name} settings`);

    await removeActiveSite(page, removeQuestion(site_name));
    await expect.poll(() => viewTitle(page).innerText()).toBe("App Settings");
    expect(await page.getByText("No connected sites").isVisible()).toBe(true);
    expect(await footer(page).innerText()).toBe("0 items");
    expect(await activeSiteName(page)).toBe("No website selected");
    await session.screenshot("08-app-settings-empty");
  });
});

describe("motion", () => {
  const animationOf = (page: Page, selector: string) =>
    page.locator(selector).first().evaluate((element) => getComputedStyle(element).animationName);

  async function statusPulse(page: Page) {
    return page.evaluate(() => {
      const probe = document.createElement("span");
      probe.className = "animate-status-breathe";
      document.body.append(probe);
      const { animationName, opacity } = getComputedStyle(probe);
      probe.remove();
      return { animationName, opacity };
    });
  }

  it("animates popovers and pending statuses, and stands still when reduced motion is asked for", async () => {
    const { page } = session;
    await session.open();
    const selector = page.getByRole("button", { name: "Open site selector" });

    await selector.click();
    expect(await animationOf(page, ".orbisle-popover-content")).toBe("orbisle-popover-in");
    expect((await statusPulse(page)).animationName).toBe("orbisle-status-breathe");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".orbisle-popover-content").count()).toBe(0);

    await page.emulateMedia({ reducedMotion: "reduce" });
    await selector.click();
    expect(await animationOf(page, ".orbisle-popover-content")).toBe("none");
    expect(await statusPulse(page)).toEqual({ animationName: "none", opacity: "1" });
  });
});

describe("App Settings", () => {
  it("says when site images are shown without WebKit's sandbox, and says nothing while they have it", async () => {
    const { page, desktop } = session;
    const notice = page.getByRole("status").filter({ hasText: "without WebKit's sandbox" });
    for (const sandboxed of [true, false]) {
      desktop.sandbox = sandboxed
        ? { sandboxed: true, reason: null }
        : { sandboxed: false, reason: "bubblewrap cannot run here (No permissions to create a new namespace)" };
      await session.open();
      await page.getByRole("button", { name: "Account" }).click();
      await page.getByRole("menuitem", { name: "App Settings" }).click();
      await expect.poll(() => viewTitle(page).innerText()).toBe("App Settings");
      if (sandboxed) {
        await expect.poll(() => page.getByText("Manage connected WordPress sites").isVisible()).toBe(true);
        expect(await notice.count()).toBe(0);
      } else {
        await expect
          .poll(() => notice.innerText())
          .toBe(
            "Site images are shown without WebKit's sandbox on this computer: bubblewrap cannot run here " +
              "(No permissions to create a new namespace)",
          );
        await session.screenshot("app-settings-without-sandbox");
      }
    }
  });
});
