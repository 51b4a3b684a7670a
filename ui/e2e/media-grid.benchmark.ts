// The media grid with 10,000 items, and a progress run of 1,000 files,
// measured in Chromium against the real backend and the fake plugin. Prints
// the figures; asserts only that each step happened, never how fast.
//
//   npm run benchmark --prefix ui
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { API, type FakePlugin } from "./harness/fake-plugin";
import { connectSite } from "./harness/helpers";
import { png } from "./harness/images";
import { launchBrowser, startPlugin, startSession, type Session } from "./harness/session";

const ITEMS = 10_000;

interface Bench {
  arrived: Record<string, number>;
  /** Every answer with the moment it was parsed and the first idle moment after it. */
  answers: Array<{ command: string; at: number; idle?: number }>;
  renders: number;
  commits: Array<{ at: number; renders: number; cards: number; painted?: number }>;
}

declare global {
  interface Window {
    __bench: Bench;
  }
}

/**
 * Installed before the page's scripts: a stand-in for the React developer
 * tools hook that counts, per commit, the cards that rendered (a card
 * rendered when its inner fiber is new to this commit and did work), and the
 * time of the paint after each commit; and a fetch wrapper that notes when
 * each command's answer has arrived.
 */
function instrument(): void {
  const bench: Bench = { arrived: {}, answers: [], renders: 0, commits: [] };
  window.__bench = bench;
  let previous = new Set<object>();
  type Fiber = { tag: number; flags: number; child: Fiber | null; sibling: Fiber | null; elementType?: { displayName?: string } };
  const afterPaint = (record: (at: number) => void) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => record(performance.now());
      channel.port2.postMessage(0);
    });
  (window as unknown as Record<string, unknown>).__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    checkDCE() {},
    inject() {
      return 1;
    },
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    setStrictMode() {},
    onCommitFiberRoot(_: number, root: { current: Fiber }) {
      const seen = new Set<object>();
      let renders = 0;
      const stack: Fiber[] = [root.current];
      while (stack.length > 0) {
        const fiber = stack.pop() as Fiber;
        if (fiber.tag === 14 && fiber.elementType?.displayName === "MediaCard" && fiber.child) {
          seen.add(fiber.child);
          if (!previous.has(fiber.child) && (fiber.child.flags & 1) === 1) renders++;
        }
        if (fiber.sibling) stack.push(fiber.sibling);
        if (fiber.child) stack.push(fiber.child);
      }
      previous = seen;
      bench.renders += renders;
      const commit = { at: performance.now(), renders, cards: seen.size } as Bench["commits"][number];
      bench.commits.push(commit);
      afterPaint((at) => {
        commit.painted = at;
      });
    },
  };
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await original(input, init);
    if (typeof init?.body !== "string") return response;
    const { command } = JSON.parse(init.body) as { command: string };
    const text = await response.text();
    const answer: Bench["answers"][number] = { command, at: performance.now() };
    // The first answer of each command since the last reset: a pulse's later
    // event reload must not pass for the answer being measured.
    bench.arrived[command] ??= answer.at;
    bench.answers.push(answer);
    // The main thread is idle again once the page has applied the answer,
    // rendered and painted.
    requestIdleCallback(() => {
      answer.idle = performance.now();
    });
    return { text: async () => text } as Response;
  };
}

/** "least / median ms" of a few runs. */
function spread(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] as number;
  return `${(sorted[0] as number).toFixed(1)} ms least / ${median.toFixed(1)} ms median of ${values.length}`;
}

let session: Session;
let plugin: FakePlugin;
const browserPromise = launchBrowser();

beforeAll(async () => {
  session = await startSession(await browserPromise);
  plugin = await startPlugin();
  const tiles = Array.from({ length: 24 }, (_, n) => png(48, 32, n));
  for (let first = 0; first < ITEMS; first += 1000) {
    await plugin.seed(
      Array.from({ length: Math.min(1000, ITEMS - first) }, (_, k) => ({
        filename: `photo-${String(first + k).padStart(5, "0")}.png`,
        bytes: tiles[(first + k) % tiles.length],
        mime_type: "image/png",
        width: 48,
        height: 32,
      })),
    );
  }
});

afterAll(async () => {
  await session?.close();
  await plugin?.stop();
  await (await browserPromise).close();
});

const bench = (page: Page) => page.evaluate(() => window.__bench);
const reset = (page: Page) =>
  page.evaluate(() => {
    window.__bench.arrived = {};
    window.__bench.answers = [];
    window.__bench.renders = 0;
    window.__bench.commits = [];
  });

/** Chooses the active site again, which reloads its list; resolves once the list was applied and painted. */
async function reloadList(page: Page) {
  await reset(page);
  await page.getByRole("button", { name: "Open site selector" }).click();
  await page.locator("[data-site-entry]").first().click();
  // Only a site load asks for these two; the pulses reload events too.
  const loads = ["list_media", "get_site_settings"];
  await expect.poll(async () => {
    const state = await bench(page);
    const arrived = Math.max(...loads.map((name) => state.arrived[name] ?? Infinity));
    return Number.isFinite(arrived) && state.commits.some((commit) => commit.at > arrived && commit.painted !== undefined);
  }).toBe(true);
  await page.waitForTimeout(1000);
  const state = await bench(page);
  const arrived = Math.max(...loads.map((name) => state.arrived[name] as number));
  // Every commit in the second after the answers counts toward applying them,
  // so the figure is an upper bound.
  const after = state.commits.filter((commit) => commit.at >= arrived && commit.at < arrived + 1000);
  const last = after[after.length - 1] as Bench["commits"][number];
  return {
    applyMs: last.at - arrived,
    paintMs: (last.painted ?? last.at) - arrived,
    rendered: after.reduce((sum, commit) => sum + commit.renders, 0),
    cardsInDom: await page.locator(".media-card").count(),
  };
}

/**
 * A reader of the main-thread time (ms) the page has spent on tasks since the
 * reader was made, as Chromium counts it.
 */
async function mainThreadClock(page: Page): Promise<() => Promise<number>> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  return async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return (metrics.find((metric) => metric.name === "TaskDuration")?.value ?? Number.NaN) * 1000;
  };
}

/**
 * Every item selected, then the local pulse replaces the list with the same
 * 10,000 records every 5 s: how long the page stays busy after each answer,
 * and what it renders again.
 */
async function unchangedPulsesWithAllSelected(siteId: string): Promise<string[]> {
  const { page, host } = session;
  // Sync off and a long remote period: the local pulse's scan is the only
  // list answer, every 5 s.
  const input = { auto_sync_mode: "off", local_delete_behavior: "ask", remote_delete_behavior: "ask", remote_refresh_interval_seconds: 300 };
  expect(await host.call("update_site_settings", { siteId, input })).toHaveProperty("ok");
  await session.open();
  await expect.poll(() => page.getByTestId("footer-count").innerText()).toBe(`${ITEMS} items`);
  await page.locator(".media-card").first().click();
  await page.keyboard.press("Control+a");
  await expect.poll(() => page.getByTestId("footer-count").innerText(), { timeout: 300_000 }).toBe(`${ITEMS} selected`);
  await page.waitForTimeout(2000);
  await reset(page);
  const pulses = 3;
  await expect
    .poll(
      async () =>
        (await bench(page)).answers.filter((answer) => answer.command === "scan_local_folder" && answer.idle !== undefined).length,
      { timeout: 300_000 },
    )
    .toBeGreaterThanOrEqual(pulses);
  const state = await bench(page);
  const scans = state.answers.filter((answer) => answer.command === "scan_local_folder" && answer.idle !== undefined).slice(0, pulses);
  const busy = scans.map((answer) => (answer.idle as number) - answer.at);
  const commits = scans.map((answer) => state.commits.filter((commit) => commit.at >= answer.at && commit.at < answer.at + 1000));
  return [
    `unchanged list of ${ITEMS} items with all ${ITEMS} selected, replaced by the local pulse: page busy after each answer ` +
      `${spread(busy)}; commits after each: ${commits.map((found) => found.length).join(", ")}; cards rendered again: ` +
      `${commits.map((found) => found.reduce((sum, commit) => sum + commit.renders, 0)).join(", ")}`,
  ];
}

const PROGRESS_ENTRIES = 1000;

/**
 * A second site with `entries` remote-only files: "Download remote-only" with
 * the sync activity popover open. One file in the middle answers 7 s late,
 * so its entry creeps meanwhile.
 */
async function progressRunOf(entries: number): Promise<string[]> {
  const { page, host } = session;
  const second = await startPlugin();
  try {
    const name = (index: number) => `bulk-${String(index).padStart(4, "0")}.png`;
    const ids = await second.seed(
      Array.from({ length: entries }, (_, index) => ({ filename: name(index), bytes: png(16, 16, index % 24), mime_type: "image/png" })),
    );
    await connectSite(session, second, join(session.root, "Bulk"));
    await expect.poll(() => page.getByTestId("footer-count").innerText(), { timeout: 300_000 }).toBe(`${entries} items`);
    const slow = Math.floor(entries / 2);
    for (const path of [`${API}/media/${ids[slow]}/file`, `/wp-content/uploads/2026/03/${name(slow)}`]) {
      await second.fail({ method: "GET", path, delay_ms: 7000 });
    }
    const downloads = () => host.calls.filter((call) => call === "download_media").length;
    const reach = (count: number) => expect.poll(downloads, { timeout: 300_000, interval: 20 }).toBeGreaterThanOrEqual(count);
    const before = downloads();

    const mainThreadMs = await mainThreadClock(page);
    const started = Date.now();
    await page.getByRole("button", { name: "View and filter controls" }).click();
    await page.getByRole("button", { name: "Download remote-only" }).click();
    await page.locator("header button").last().click();
    await expect.poll(() => page.getByTestId("sync-progress-entry").count()).toBeGreaterThan(0);

    await reach(before + 100);
    const fromMs = await mainThreadMs();
    const from = downloads();
    await reach(before + 400);
    const perEntry = ((await mainThreadMs()) - fromMs) / (downloads() - from);
    const rows = await page.getByTestId("sync-progress-entry").count();

    await reach(before + slow + 1);
    await page.waitForTimeout(1000);
    const waitFrom = await mainThreadMs();
    await page.waitForTimeout(3500);
    const perCreep = ((await mainThreadMs()) - waitFrom) / 5;

    await reach(before + entries);
    await expect
      .poll(() => page.locator("header button").last().innerText(), { timeout: 300_000 })
      .not.toMatch(/Downloading/);
    const wall = Date.now() - started;
    await page.keyboard.press("Escape");
    return [
      `progress run of ${entries} downloads with the activity popover open: ${(wall / 1000).toFixed(1)} s in all (7 s of it ` +
        `one late file); main-thread time per entry ${perEntry.toFixed(2)} ms; per creep step while one entry waits ` +
        `${perCreep.toFixed(2)} ms (700 ms apart); ${rows} entry rows in the page`,
    ];
  } finally {
    await second.stop();
  }
}

it(`measures the grid with ${ITEMS} items`, async () => {
  const { page, host } = session;
  const figures: string[] = [];
  await session.open();
  const refreshStart = Date.now();
  await connectSite(session, plugin, join(session.root, "Sync"));
  await expect.poll(() => page.getByTestId("footer-count").innerText()).toBe(`${ITEMS} items`);
  figures.push(`backend refresh and first showing after connecting: ${Date.now() - refreshStart} ms`);

  // First paint: a fresh page whose start-up loads the 10,000 items. The
  // machine is shared, so each step runs a few times; the least and the
  // median are reported.
  await page.context().addInitScript(instrument);
  const paints: number[] = [];
  const paintsAfterAll: number[] = [];
  let built = 0;
  for (let run = 0; run < 3; run++) {
    await session.open();
    await expect.poll(async () => (await bench(page)).commits.some((commit) => commit.cards > 0 && commit.painted)).toBe(true);
    const state = await bench(page);
    const firstGrid = state.commits.find((commit) => commit.cards > 0) as Bench["commits"][number];
    const painted = firstGrid.painted ?? firstGrid.at;
    const all = Math.max(...["list_media", "list_events", "get_site_settings"].map((name) => state.arrived[name] as number));
    paints.push(painted - (state.arrived.list_media as number));
    paintsAfterAll.push(painted - all);
    built = firstGrid.cards;
  }
  figures.push(
    `first paint of the grid after the list arrived: ${spread(paints)}; after the last of the three start-up answers: ` +
      `${spread(paintsAfterAll)} (${built} cards built of ${ITEMS})`,
  );

  const replacements = [];
  for (let run = 0; run < 5; run++) replacements.push(await reloadList(page));
  figures.push(
    `replaced list of ${ITEMS} unchanged items: applied in ${spread(replacements.map((r) => r.applyMs))}, painted after ` +
      `${spread(replacements.map((r) => r.paintMs))}; cards rendered again: ${replacements.map((r) => r.rendered).join(", ")} ` +
      `(${replacements[0]?.cardsInDom} cards in the page)`,
  );
  const unchanged = replacements[0] as Awaited<ReturnType<typeof reloadList>>;

  // Ten items change in the backend: new metadata gives new records.
  const sites = (await host.call("list_sites", {})) as { ok: Array<{ id: string }> };
  const siteId = sites.ok[0]?.id as string;
  const list = (await host.call("list_media", { siteId })) as { ok: Array<{ id: string }> };
  for (const item of list.ok.slice(0, 10)) {
    const answer = await host.call("update_metadata", {
      siteId,
      mediaItemId: item.id,
      metadata: { alt_text: "changed", caption: "", description: "" },
    });
    expect(answer).toHaveProperty("ok");
  }
  const changed = await reloadList(page);
  figures.push(
    `list with 10 changed items: applied in ${changed.applyMs.toFixed(1)} ms, painted after ` +
      `${changed.paintMs.toFixed(1)} ms; cards rendered again: ${changed.rendered}`,
  );

  // Scroll from top to bottom, one viewport per frame.
  const scroll = await page.getByRole("group", { name: "Media library" }).evaluate(
    (grid) =>
      new Promise<{ frames: number; slow: number; worst: number; ms: number; height: number }>((resolve) => {
        const deltas: number[] = [];
        let last = performance.now();
        const start = last;
        const step = () => {
          const now = performance.now();
          deltas.push(now - last);
          last = now;
          if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight - 1) {
            resolve({
              frames: deltas.length,
              slow: deltas.filter((delta) => delta > 50).length,
              worst: Math.max(...deltas),
              ms: now - start,
              height: grid.scrollHeight,
            });
            return;
          }
          grid.scrollTop += grid.clientHeight;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  figures.push(
    `scroll top to bottom (${scroll.height} px, one viewport per frame): ${scroll.frames} frames in ` +
      `${scroll.ms.toFixed(0)} ms, ${scroll.slow} over 50 ms, worst ${scroll.worst.toFixed(1)} ms`,
  );
  // Cards that appeared while scrolling show their images once the grid has
  // come to rest: how long until the last rows' images are loaded.
  const imagesMs = await page.getByRole("group", { name: "Media library" }).evaluate(
    (grid) =>
      new Promise<number>((resolve) => {
        const start = performance.now();
        const check = () => {
          const images = Array.from(grid.querySelectorAll<HTMLImageElement>(".media-card img"));
          const cards = grid.querySelectorAll(".media-card").length;
          const now = performance.now();
          if (images.length === cards && images.every((image) => image.complete && image.naturalWidth > 0)) {
            resolve(now - start);
          } else if (now - start > 60_000) resolve(Number.NaN);
          else requestAnimationFrame(check);
        };
        check();
      }),
  );
  figures.push(
    Number.isNaN(imagesMs)
      ? "images of the last rows: not all loaded within 60 s of the scroll's end"
      : `images of the last rows loaded ${imagesMs.toFixed(0)} ms after the scroll ended`,
  );
  await session.screenshot("bench-bottom");

  figures.push(...(await unchangedPulsesWithAllSelected(siteId)));
  figures.push(...(await progressRunOf(PROGRESS_ENTRIES)));

  console.log(`\nMedia grid, ${ITEMS} items:\n  ${figures.join("\n  ")}\n`);
  expect(unchanged.cardsInDom).toBeGreaterThan(0);
});
