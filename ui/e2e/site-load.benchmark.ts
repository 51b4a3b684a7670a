// What a library of 10,000 items costs its WordPress while the page idles:
// the page (Chromium) against the real command host and the fake plugin, on
// the real clock. Prints the requests the site received per idle minute and
// the seconds from an upload made in WordPress to its file in the folder;
// asserts only that each step happened, never how fast.
//
//   npm run benchmark --prefix ui -- site-load
//   ORBISLE_BENCH_MINUTES=5 (the idle span; 4 by default)
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { FakePlugin } from "./harness/fake-plugin";
import { launchBrowser, startPlugin, startSession, type Session } from "./harness/session";

const ITEMS = 10_000;
const MINUTES = Number(process.env.ORBISLE_BENCH_MINUTES ?? 4);

let session: Session;
let plugin: FakePlugin;
let close: () => Promise<void>;

beforeAll(async () => {
  const browser = await launchBrowser();
  session = await startSession(browser);
  plugin = await startPlugin();
  close = async () => {
    await session.close();
    await plugin.stop();
    await browser.close();
  };
});

afterAll(async () => {
  await close?.();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

it(`costs a site of ${ITEMS} items few requests per idle minute`, async () => {
  for (let from = 0; from < ITEMS; from += 1000) {
    await plugin.seed(Array.from({ length: 1000 }, (_, at) => ({ filename: `photo-${from + at}.jpg`, bytes: `bytes ${from + at}` })));
  }
  const folder = join(session.root, "library");
  mkdirSync(folder, { recursive: true });
  const answer = await session.host.call("connect_site", {
    input: { site_url: plugin.url, username: plugin.user, application_password: plugin.password, local_root: folder },
  });
  if ("error" in answer) throw new Error(answer.error);
  const siteId = (answer.ok as { id: string }).id;
  await session.host.call("update_site_settings", {
    siteId,
    input: { auto_sync_mode: "pull", local_delete_behavior: "ask", remote_delete_behavior: "ask", remote_refresh_interval_seconds: 10 },
  });
  // The first refresh and the downloads of the whole library, before the idle span.
  await session.host.call("refresh_remote_media", { siteId });
  await session.host.call("download_pending", { siteId });

  await session.open();
  await expect.poll(() => session.page.getByTestId("view-title").innerText()).toBe("Fake Site");
  // One whole listing by the page, so its pace is known.
  await expect.poll(() => session.host.calls.filter((command) => command === "refresh_remote_media").length, { timeout: 60_000 }).toBeGreaterThan(1);

  const before = (await plugin.requests()).length;
  const started = Date.now();
  await sleep(MINUTES * 60_000);
  const requests = (await plugin.requests()).length - before;
  const minutes = (Date.now() - started) / 60_000;
  const listings = session.host.calls.filter((command) => command === "refresh_remote_media").length;
  const looks = session.host.calls.filter((command) => command === "probe_remote_media").length;

  const uploaded = Date.now();
  await plugin.seed([{ filename: "new-upload.jpg", bytes: "new upload bytes" }]);
  await expect.poll(() => existsSync(join(folder, "new-upload.jpg")), { timeout: 300_000, interval: 250 }).toBe(true);
  const arrival = (Date.now() - uploaded) / 1000;

  console.log(
    [
      `site of ${ITEMS} items, saved interval 10 s, page idle for ${minutes.toFixed(1)} min:`,
      `  requests to WordPress per idle minute: ${(requests / minutes).toFixed(1)}`,
      `  whole listings by the page so far: ${listings}, looks: ${looks}`,
      `  an upload in WordPress reached the folder after ${arrival.toFixed(1)} s`,
    ].join("\n"),
  );
  expect(requests).toBeGreaterThan(0);
});
