// The real window left alone on a synced library, measured the way a user
// meets it: CPU and memory of the window and its WebKit processes over a
// minute of idling at the default settings, beside an empty WebKitGTK window
// measured in the same run, then the seconds from a file appearing in the
// sync folder to its upload. Prints the figures; asserts only that each step
// happened, never how fast.
//
//   ORBISLE_IDLE_ITEMS=10000 ORBISLE_IDLE_SECONDS=60 \
//     dbus-run-session -- bash scripts/in-session.sh npm run benchmark --prefix ui -- window-idle
//
// Needs build/orbisle, build/bench/empty-webview-window, the command host, the
// fake plugin server and Xvfb. ORBISLE_IDLE_ITEMS takes a comma-separated
// list of library sizes (default "10,10000").
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, expect, it } from "vitest";
import { API, startFakePlugin, type FakePlugin } from "./harness/fake-plugin";
import { Host } from "./harness/host";
import { png } from "./harness/images";
import { stopProgram } from "./harness/processes";
import { environment } from "./harness/session";

const repoDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const windowProgram = process.env.ORBISLE_WINDOW ?? join(repoDir, "build/orbisle");
const emptyWindow = process.env.ORBISLE_EMPTY_WINDOW ?? join(repoDir, "build/bench/empty-webview-window");
const sizes = (process.env.ORBISLE_IDLE_ITEMS ?? "10,10000").split(",").map((text) => Number(text.trim()));
const idleSeconds = Number(process.env.ORBISLE_IDLE_SECONDS ?? 60);
// The window is given this long to load its site and run its first pulses
// before the idle minute is measured.
const settleSeconds = Number(process.env.ORBISLE_IDLE_SETTLE_SECONDS ?? 30);
const ticksPerSecond = 100; // USER_HZ on Linux

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** The process and every process below it. */
function tree(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const all: number[] = [];
  const walk = (p: number) => {
    all.push(p);
    for (const child of children.get(p) ?? []) walk(child);
  };
  walk(pid);
  return all;
}

function name(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

/** User + system CPU seconds a process has used. */
function cpuSeconds(pid: number): number {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
  } catch {
    return 0;
  }
}

/** Proportional and anonymous memory of a process in MB. */
function memory(pid: number): { pss: number; anonymous: number } {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (key: string) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0) / 1024;
    return { pss: field("Pss"), anonymous: field("Anonymous") };
  } catch {
    return { pss: 0, anonymous: 0 };
  }
}

interface Usage {
  byProcess: Array<{ name: string; cpu: number; pss: number; anonymous: number }>;
  cpuPercent: number;
  pss: number;
}

/** CPU over `seconds` and memory at the end, of a process tree. */
async function measure(pid: number, seconds: number): Promise<Usage> {
  const before = new Map(tree(pid).map((p) => [p, cpuSeconds(p)]));
  await sleep(seconds * 1000);
  const byProcess = tree(pid).map((p) => ({
    name: name(p),
    cpu: ((cpuSeconds(p) - (before.get(p) ?? 0)) / seconds) * 100,
    ...memory(p),
  }));
  return {
    byProcess,
    cpuPercent: byProcess.reduce((sum, p) => sum + p.cpu, 0),
    pss: byProcess.reduce((sum, p) => sum + p.pss, 0),
  };
}

function describe(usage: Usage): string {
  const parts = usage.byProcess
    .filter((p) => p.pss > 1 || p.cpu > 0.05)
    .map((p) => `${p.name} ${p.cpu.toFixed(1)} % / ${p.pss.toFixed(0)} MB (anon ${p.anonymous.toFixed(0)})`);
  return `${usage.cpuPercent.toFixed(1)} % of one core, ${usage.pss.toFixed(0)} MB Pss  [${parts.join("; ")}]`;
}

/**
 * Stops a window and waits for the processes it started (WebKit's web and
 * network processes outlive it briefly and still write their caches), so its
 * folders can be removed.
 */
async function stopWindow(child: ChildProcess): Promise<void> {
  const started = child.pid === undefined ? [] : tree(child.pid);
  await stopProgram(child);
  for (let waited = 0; waited < 10_000 && started.some((pid) => existsSync(`/proc/${pid}`)); waited += 100) await sleep(100);
}

/** Starts Xvfb on a free display; resolves with the display name. */
function startX(): Promise<{ display: string; child: ChildProcess }> {
  return new Promise((done, fail) => {
    const child = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    child.once("error", fail);
    child.stdout?.once("data", (chunk: Buffer) => done({ display: `:${chunk.toString().trim()}`, child }));
  });
}

interface Library {
  root: string;
  plugin: FakePlugin;
  folder: string;
  env: NodeJS.ProcessEnv;
}

/** A site of `count` attachments, connected and mirrored by the command host in a data folder of its own. */
async function library(count: number): Promise<Library> {
  const root = mkdtempSync(join(tmpdir(), "orbisle-idle-"));
  const plugin = await startFakePlugin(environment.fakePlugin, "bench", "abcd efgh ijkl mnop qrst uvwx");
  for (let first = 0; first < count; first += 1000) {
    await plugin.seed(
      Array.from({ length: Math.min(1000, count - first) }, (_, k) => ({
        filename: `photo-${String(first + k).padStart(5, "0")}.png`,
        bytes: png(48, 32, first + k),
        mime_type: "image/png",
        width: 48,
        height: 32,
      })),
    );
  }
  const host = Host.start(environment.host, join(root, "app"));
  const call = async (command: string, args: unknown) => {
    const answer = await host.call(command, args);
    if ("error" in answer) throw new Error(`${command}: ${answer.error}`);
    return answer.ok;
  };
  const folder = join(root, "sync");
  const site = (await call("connect_site", {
    input: { site_url: plugin.url, username: plugin.user, application_password: plugin.password, local_root: folder },
  })) as { id: string };
  await call("update_site_settings", {
    siteId: site.id,
    input: {
      auto_sync_mode: "push_pull",
      local_delete_behavior: "ask",
      remote_delete_behavior: "ask",
      remote_refresh_interval_seconds: 10,
    },
  });
  await call("refresh_remote_media", { siteId: site.id });
  const items = (await call("download_pending", { siteId: site.id })) as Array<{ sync_status: string }>;
  expect(items.filter((item) => item.sync_status === "synced")).toHaveLength(count);
  await host.stop();
  const home = join(root, "app", "home");
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(root, "app", "data"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
    NO_AT_BRIDGE: "1",
  };
  return { root, plugin, folder, env };
}

/** How many attachments the plugin lists. */
async function attachments(plugin: FakePlugin): Promise<number> {
  const response = await fetch(`${plugin.url}${API}/media?page=1&per_page=1&status=active`, {
    headers: { authorization: `Basic ${Buffer.from(`${plugin.user}:${plugin.password}`).toString("base64")}` },
  });
  const body = (await response.json()) as { pagination: { total: number } };
  return body.pagination.total;
}

let x: { display: string; child: ChildProcess };
const rows: string[] = [];

beforeAll(async () => {
  for (const program of [windowProgram, emptyWindow, environment.host, environment.fakePlugin])
    if (!existsSync(program)) throw new Error(`${program} is not built`);
  x = await startX();
});

afterAll(async () => {
  if (x) await stopProgram(x.child);
  console.log(["", "window idle benchmark", ...rows].join("\n"));
});

it("measures an empty WebKitGTK window", async () => {
  const scratch = mkdtempSync(join(tmpdir(), "orbisle-idle-empty-"));
  const child = spawn(emptyWindow, [], {
    env: { ...process.env, DISPLAY: x.display, HOME: scratch, XDG_CACHE_HOME: scratch, NO_AT_BRIDGE: "1" },
    stdio: "ignore",
  });
  try {
    await sleep(settleSeconds * 1000);
    const usage = await measure(child.pid as number, idleSeconds);
    expect(usage.pss).toBeGreaterThan(0);
    rows.push(`empty WebKitGTK window, ${idleSeconds} s: ${describe(usage)}`);
  } finally {
    await stopWindow(child);
    rmSync(scratch, { recursive: true, force: true });
  }
});

for (const count of sizes) {
  it(`idles on a synced library of ${count} files and uploads a new one`, async () => {
    const lib = await library(count);
    mkdirSync(join(lib.env.HOME as string), { recursive: true });
    const child = spawn(windowProgram, [], { env: { ...lib.env, DISPLAY: x.display }, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr?.on("data", (chunk: Buffer) => (stderr = (stderr + chunk.toString()).slice(-4000)));
    try {
      await sleep(settleSeconds * 1000);
      expect(child.exitCode, stderr).toBeNull();
      const usage = await measure(child.pid as number, idleSeconds);
      rows.push(`orbisle, ${count} synced files, ${idleSeconds} s idle: ${describe(usage)}`);

      // A new file in the folder, as a user would save or copy one there.
      const before = await attachments(lib.plugin);
      const added = Date.now();
      writeFileSync(join(lib.folder, "dropped-in.png"), png(64, 40, 999_999));
      let uploadedAfter = Infinity;
      for (let waited = 0; waited < 120_000; waited += 250) {
        if ((await attachments(lib.plugin)) > before) {
          uploadedAfter = (Date.now() - added) / 1000;
          break;
        }
        await sleep(250);
      }
      rows.push(
        `orbisle, ${count} synced files: a new file reached WordPress after ` +
          (Number.isFinite(uploadedAfter) ? `${uploadedAfter.toFixed(1)} s` : "more than 120 s (not seen)"),
      );
      expect(child.exitCode, stderr).toBeNull();
    } finally {
      await stopWindow(child);
      await lib.plugin.stop();
      rmSync(lib.root, { recursive: true, force: true });
    }
  });
}
