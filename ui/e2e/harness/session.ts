import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { bridgeShim, Desktop } from "./desktop";
import { startFakePlugin, type FakePlugin } from "./fake-plugin";
import { Host } from "./host";
import { startPageServer, type PageServer } from "./server";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const repoDir = resolve(uiDir, "..");

/** Where the pieces come from; each can be pointed elsewhere by environment. */
export const environment = {
  host: process.env.ORBISLE_HOST ?? join(repoDir, "build/orbisle-host"),
  fakePlugin: process.env.FAKE_PLUGIN ?? join(repoDir, "build/tests/fake-plugin-server"),
  chromium: process.env.CHROMIUM ?? "/usr/bin/chromium",
  dist: process.env.ORBISLE_UI_DIST ?? join(uiDir, "dist"),
  screenshots: join(uiDir, "test-results"),
};

function required(path: string, what: string, variable: string): string {
  if (!existsSync(path)) throw new Error(`${what} not found at ${path} (set ${variable})`);
  return path;
}

export interface Session {
  page: Page;
  host: Host;
  desktop: Desktop;
  /** A scratch folder of this session, e.g. for sync folders. */
  root: string;
  /** Loads the page; call again to simulate a restart of the window. */
  open(): Promise<void>;
  screenshot(name: string): Promise<void>;
  close(): Promise<void>;
}

/**
 * Debian's Chromium, headless. Playwright gives the browser a fresh temporary
 * profile; each session then opens its own isolated context in it.
 */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: required(environment.chromium, "Chromium", "CHROMIUM"),
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** A fresh backend (empty data folder), page server and browser context. */
export async function startSession(browser: Browser): Promise<Session> {
  const root = mkdtempSync(join(tmpdir(), "orbisle-e2e-"));
  const host = Host.start(required(environment.host, "orbisle-host", "ORBISLE_HOST"), join(root, "host"));
  let server: PageServer | undefined;
  let context: BrowserContext | undefined;
  try {
    required(join(environment.dist, "index.html"), "The built page", "ORBISLE_UI_DIST; run npm run build");
    server = await startPageServer(environment.dist, host, root);
    // The window's initial size.
    context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    const desktop = new Desktop(server.localFileBase);
    await context.exposeFunction("__orbisleDesktop", (name: string, args: Record<string, unknown>) =>
      desktop.handle(name, args),
    );
    await context.addInitScript(bridgeShim);
    const page = await context.newPage();
    const url = server.url;
    const ctx = context;
    const srv = server;
    return {
      page,
      host,
      desktop,
      root,
      open: async () => {
        await page.goto(url);
      },
      screenshot: async (name) => {
        mkdirSync(environment.screenshots, { recursive: true });
        await page.screenshot({ path: join(environment.screenshots, `${name}.png`) });
      },
      close: async () => {
        await ctx.close();
        await srv.close();
        await host.stop();
        rmSync(root, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await context?.close();
    await server?.close();
    await host.stop();
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
}

export const PLUGIN_USER = "editor";
export const PLUGIN_PASSWORD = "abcd EFGH 1234 ijkl";

/** A fake WordPress; its site is called "Fake Site" unless named. */
export function startPlugin(siteName?: string): Promise<FakePlugin> {
  return startFakePlugin(required(environment.fakePlugin, "fake-plugin-server", "FAKE_PLUGIN"), PLUGIN_USER, PLUGIN_PASSWORD, siteName);
}
