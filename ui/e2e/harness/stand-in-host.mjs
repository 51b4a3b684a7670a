#!/usr/bin/env node
// Development stand-in for orbisle-host: the same line protocol on stdin and
// stdout, with sites kept in memory. It lets the page and the harness be
// worked on before the real host builds; the browser tests are meant to run
// against the real one (set ORBISLE_HOST).
import { randomUUID } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

const sites = [];
const now = () => new Date().toISOString().replace(/\.\d+Z$/, "Z");

function normalizeSiteUrl(text) {
  const trimmed = text.trim().replace(/\/+$/, "");
  if (!trimmed) throw "Enter a WordPress site URL.";
  return trimmed.startsWith("http://") || trimmed.startsWith("https://") ? trimmed : `https://${trimmed}`;
}

async function status(url) {
  const response = await fetch(`${url}/wp-json/orbisle/v1/status`);
  if (!response.ok) throw `WordPress returned HTTP ${response.status}: ${await response.text()}`;
  return response.json();
}

const commands = {
  list_sites: () => sites,
  async connect_site({ input }) {
    const url = normalizeSiteUrl(input.site_url);
    const root = input.local_root.trim();
    if (!root) throw "Choose a local sync folder first.";
    const plugin = await status(url);
    const auth = Buffer.from(`${input.username.trim()}:${input.application_password}`).toString("base64");
    const media = await fetch(`${url}/wp-json/orbisle/v1/media?page=1&per_page=1&status=active`, {
      headers: { authorization: `Basic ${auth}` },
    });
    if (!media.ok) throw `WordPress returned HTTP ${media.status}: ${await media.text()}`;
    mkdirSync(join(root, "Trash"), { recursive: true });
    const time = now();
    const site = {
      id: randomUUID(),
      name: plugin.site_name,
      url,
      local_root: root,
      username: input.username.trim(),
      site_icon_url: plugin.site_icon_url?.trim() || null,
      created_at: time,
      updated_at: time,
    };
    sites.push(site);
    return site;
  },
  remove_site({ siteId }) {
    const at = sites.findIndex((site) => site.id === siteId);
    if (at < 0) throw "Query returned no rows";
    sites.splice(at, 1);
    return null;
  },
  refresh_site_icons: () => sites,
  get_site_settings({ siteId }) {
    const site = sites.find((candidate) => candidate.id === siteId);
    if (!site) throw "Query returned no rows";
    return {
      site_id: siteId,
      auto_sync_mode: "push",
      local_delete_behavior: "ask",
      remote_delete_behavior: "ask",
      remote_refresh_interval_seconds: 10,
      created_at: site.created_at,
      updated_at: site.created_at,
    };
  },
  list_media: () => [],
  list_events: ({ page, perPage }) => ({ items: [], page: page ?? 1, per_page: perPage ?? 50, total: 0, total_pages: 1 }),
};

const lines = createInterface({ input: process.stdin });
lines.on("line", async (line) => {
  if (!line.trim()) return;
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    return;
  }
  const run = commands[request.command];
  let answer;
  try {
    if (!run) throw `Unknown command: ${request.command}`;
    answer = { id: request.id, ok: await run(request.args ?? {}) };
  } catch (error) {
    answer = { id: request.id, error: typeof error === "string" ? error : String(error?.message ?? error) };
  }
  process.stdout.write(`${JSON.stringify(answer)}\n`);
});
