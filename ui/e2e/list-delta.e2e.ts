// The page's list kept by deltas equals the whole list. A real command host
// and the fake plugin over loopback; random changes in WordPress and in the
// sync folder, the list commands and single-item commands, each answer read
// and applied by the page's own code (bridge answer reading, session, list
// merge); after every step the page's list must equal a plain `list_media`,
// order included. ORBISLE_DELTA_SEED replays a run.
import { existsSync, mkdtempSync, readdirSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterEach, beforeEach, expect, it } from "vitest";
import { readAnswer } from "@/lib/bridge";
import { CommandFailure } from "@/lib/command-failure";
import type { MediaItem, MediaListCommand, SiteSettings } from "@/lib/types";
import { createSession, type Session } from "@/site/session";
import { newSiteState } from "@/site/site-state";
import { API, type FakePlugin } from "./harness/fake-plugin";
import { Host } from "./harness/host";
import { png } from "./harness/images";
import { environment, startPlugin } from "./harness/session";

const STEPS = 150;
const seed = Number(process.env.ORBISLE_DELTA_SEED ?? Math.floor(Math.random() * 2 ** 31));

/** A small seeded generator (mulberry32), so a failing run can be replayed. */
function generator(start: number) {
  let state = start >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n: number) => Math.floor(next() * n);
  return { below, pick: <T>(list: readonly T[]): T | undefined => list[below(list.length)] };
}

// Names that sort apart only by the list order's finer rules: case, the
// underscore between upper and lower case, bytes beyond ASCII, a code point
// above U+FFFF, and a name shared by two items.
const NAMES = ["alpha.png", "Alpha.png", "beta.png", "_under.png", "Zeta.png", "äpfel.png", "Éclair.png", "😀smile.png", "ｗide.png", "same.png"];

let root: string;
let plugin: FakePlugin;
let host: Host;

beforeEach(async () => {
  root = mkdtempSync(join(tmpdir(), "orbisle-delta-"));
  plugin = await startPlugin();
  host = Host.start(environment.host, join(root, "host"));
});

afterEach(async () => {
  await host.stop();
  await plugin.stop();
  rmSync(root, { recursive: true, force: true });
});

it("keeps the page's list equal to the whole list through random changes", { timeout: 240_000 }, async () => {
  const random = generator(seed);
  const folder = join(root, "sync");
  const call = async (command: string, args: object) => readAnswer(await host.callText(command, args));
  const auth = `Basic ${Buffer.from(`${plugin.user}:${plugin.password}`).toString("base64")}`;
  const wordpress = (method: string, path: string, body?: BodyInit, type?: string) =>
    fetch(`${plugin.url}${API}${path}`, {
      method,
      headers: { authorization: auth, ...(type ? { "content-type": type } : {}) },
      body,
    });
  const attachments = async (status: "active" | "trash") => {
    const answer = (await (await wordpress("GET", `/media?status=${status}&per_page=100`)).json()) as {
      items: Array<{ id: number }>;
    };
    return answer.items.map((entry) => entry.id);
  };
  const localFiles = (): string[] => {
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        if (entry.name.startsWith(".")) continue;
        const path = join(dir, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (entry.isFile()) files.push(path);
      }
    };
    if (existsSync(folder)) walk(folder);
    return files;
  };
  let fresh = 0;
  const newName = () => {
    const name = random.pick(NAMES) as string;
    return random.below(3) === 0 ? name : name.replace(".png", `-${(fresh += 1)}.png`);
  };

  await plugin.seed(NAMES.slice(0, 6).map((filename, index) => ({ filename, bytes: png(8, 8, index), mime_type: "image/png" })));
  const site = (await call("connect_site", {
    input: { site_url: plugin.url, username: plugin.user, application_password: plugin.password, local_root: folder },
  })) as { id: string };
  const siteId = site.id;
  const settings = (await call("get_site_settings", { siteId })) as SiteSettings;

  const session: Session = createSession((command, args) => call(command, args) as never, {
    listChanged: () => undefined,
    settingsApplied: () => undefined,
  });
  const loaded = (await call("list_media", { siteId, sinceVersion: "" })) as { version: string; items: MediaItem[] };
  session.swap(newSiteState(siteId, { items: loaded.items, settings }), loaded.version);
  const pageItems = () => session.store.getState().site?.items ?? [];
  const itemWith = (wanted: (entry: MediaItem) => boolean) => random.pick(pageItems().filter(wanted)) ?? random.pick(pageItems());

  // A refused command may still have changed the store (a run that stopped
  // part way); the page then applies nothing and its next list command brings
  // the changes, as the pulses do.
  let refused = false;
  const refusal = (what: string, error: unknown) => {
    if (!(error instanceof CommandFailure)) throw error;
    refused = true;
    return `${what} refused: ${error.message}`;
  };

  /** A single-item command on one of the page's items, its answer merged as the page merges it. */
  const single = async (command: string, wanted: (entry: MediaItem) => boolean, extra: object = {}, removes = false) => {
    const target = itemWith(wanted);
    if (!target) return `${command}: no item`;
    const sent = session.ticket(siteId);
    try {
      const answer = await call(command, { siteId, mediaItemId: target.id, ...extra });
      if (removes) session.removeItem(sent, target.id);
      else session.mergeItem(sent, answer as MediaItem);
      return `${command} ${target.filename}`;
    } catch (error) {
      return refusal(`${command} ${target.filename}`, error);
    }
  };

  /** A list command as the page sends it, with the version it holds. */
  const list = async (command: MediaListCommand) => {
    const since = session.ticket(siteId).version;
    try {
      await session.runList(command, siteId, { quiet: true });
      return `${command} since ${since}`;
    } catch (error) {
      return refusal(`${command} since ${since}`, error);
    }
  };

  const listCommands: MediaListCommand[] = ["list_media", "refresh_remote_media", "scan_local_folder", "download_pending", "upload_pending"];
  const steps: Array<() => Promise<string>> = [
    // WordPress, changed by someone else.
    async () => {
      const filename = newName();
      await plugin.seed([{ filename, bytes: png(8, 8, random.below(1000)), mime_type: "image/png" }]);
      return `wordpress add ${filename}`;
    },
    async () => {
      const id = random.pick(await attachments("active"));
      if (id === undefined) return "wordpress edit: none";
      const body = JSON.stringify({ alt_text: `alt ${random.below(1000)}`, caption: random.below(2) ? "c" : "" });
      await wordpress("PATCH", `/media/${id}`, body, "application/json");
      return `wordpress edit ${id}`;
    },
    async () => {
      const id = random.pick(await attachments("active"));
      if (id === undefined) return "wordpress replace: none";
      const form = new FormData();
      form.append("file", new Blob([new Uint8Array(png(8, 8, random.below(1000)))], { type: "image/png" }), "replacement.png");
      await wordpress("POST", `/media/${id}/replace`, form);
      return `wordpress replace ${id}`;
    },
    async () => {
      const id = random.pick(await attachments("active"));
      if (id !== undefined) await wordpress("DELETE", `/media/${id}`);
      return `wordpress trash ${id}`;
    },
    async () => {
      const id = random.pick(await attachments("trash"));
      if (id !== undefined) await wordpress("POST", `/media/${id}/restore`);
      return `wordpress restore ${id}`;
    },
    async () => {
      const id = random.pick([...(await attachments("trash")), ...(await attachments("active"))]);
      if (id !== undefined) await wordpress("POST", `/media/${id}/permanent-delete`);
      return `wordpress delete ${id}`;
    },
    // The sync folder, changed by the user.
    async () => {
      const name = newName();
      writeFileSync(join(folder, name), png(8, 8, random.below(1000)));
      return `folder add ${name}`;
    },
    async () => {
      const path = random.pick(localFiles());
      if (path) writeFileSync(path, png(8, 8, random.below(1000) + 1000));
      return `folder edit ${path && relative(folder, path)}`;
    },
    async () => {
      const path = random.pick(localFiles());
      if (path) unlinkSync(path);
      return `folder remove ${path && relative(folder, path)}`;
    },
    // The page's list commands, each carrying the version the page holds.
    () => list(random.pick(listCommands) as MediaListCommand),
    () => list(random.pick(listCommands) as MediaListCommand),
    // Single items.
    () => single("download_media", (entry) => entry.sync_status === "pending_download"),
    () => single("upload_media", (entry) => entry.sync_status === "pending_upload"),
    () =>
      single("update_metadata", (entry) => entry.wp_attachment_id !== null, {
        metadata: { alt_text: `page ${random.below(1000)}`, caption: "", description: "" },
      }),
    () => single("delete_remote", (entry) => entry.wp_attachment_id !== null && entry.sync_status !== "trashed"),
    () => single("restore_remote", (entry) => entry.sync_status === "trashed"),
    () => single("ignore_media_difference", (entry) => entry.sync_status === "conflict" || entry.sync_status.startsWith("pending")),
    () => single("delete_permanently_remote", (entry) => entry.sync_status === "trashed", {}, true),
  ];

  const done: string[] = [];
  const replay = () => `seed ${seed} (ORBISLE_DELTA_SEED), after:\n${done.slice(-8).join("\n")}`;
  try {
    for (let step = 0; step < STEPS; step += 1) {
      refused = false;
      done.push(await (random.pick(steps) as () => Promise<string>)());
      if (refused) done.push(await list("list_media"));
      const whole = (await call("list_media", { siteId })) as MediaItem[];
      expect(pageItems(), replay()).toEqual(whole);
    }
  } catch (error) {
    if (error instanceof Error && !error.message.startsWith("seed ")) error.message = `${replay()}\n${error.message}`;
    throw error;
  }
  // The run merged deltas, not only whole lists.
  expect(done.some((text) => / since (?!null)/.test(text) && !text.includes("refused"))).toBe(true);
});
