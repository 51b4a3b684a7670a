import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";
import type { Host } from "./host";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
};

export interface PageServer {
  url: string;
  /** Base URL of the local files under the served folder; a file's absolute path follows it. */
  localFileBase: string;
  close(): Promise<void>;
}

const LOCAL_FILES = "/__local";

/**
 * Serves the built page on loopback the way the window does (unknown paths
 * get index.html), forwards the page's commands to the host and hands back
 * each answer's text as the host wrote it (the text the window gives the
 * page), and serves the files below `localRoot` (the test's own folders)
 * under /__local, as the window's local-file scheme serves the sync folders.
 */
/**
 * The program's own settings as a host built without them would lack: the
 * harness keeps them in memory, with the window's defaults, so the page's
 * App Settings can be driven either way.
 */
function appSettingsStandIn() {
  let settings = { keep_syncing_when_closed: true, start_at_login: false };
  return {
    answer(command: string, args: unknown): string | null {
      if (command === "get_app_settings") return JSON.stringify({ ok: settings });
      if (command !== "save_app_settings") return null;
      settings = { ...settings, ...((args as { settings?: typeof settings }).settings ?? {}) };
      return JSON.stringify({ ok: settings });
    },
  };
}

export async function startPageServer(distDir: string, host: Host, localRoot: string): Promise<PageServer> {
  const appSettings = appSettingsStandIn();
  const server: Server = createServer(async (request, response) => {
    const path = new URL(request.url ?? "/", "http://localhost").pathname;
    if (request.method === "GET" && path.startsWith(`${LOCAL_FILES}/`)) {
      const file = normalize(decodeURIComponent(path.slice(LOCAL_FILES.length)));
      const body = file.startsWith(localRoot + sep) ? await readFile(file).catch(() => null) : null;
      response.writeHead(body ? 200 : 404, { "content-type": TYPES[extname(file).toLowerCase()] ?? "application/octet-stream" });
      response.end(body ?? "Not found");
      return;
    }
    if (request.method === "POST" && path === "/__bridge") {
      const chunks: Buffer[] = [];
      for await (const chunk of request) chunks.push(chunk as Buffer);
      // The answer's text goes to the page unparsed, as the window sends it.
      let answer: string;
      try {
        const { command, args } = JSON.parse(Buffer.concat(chunks).toString("utf8")) as { command: string; args: unknown };
        answer = await host.callText(command, args);
        if (answer === JSON.stringify({ error: `Unknown command: ${command}` })) answer = appSettings.answer(command, args) ?? answer;
      } catch (error) {
        answer = JSON.stringify({ error: String(error) });
      }
      response.writeHead(200, { "content-type": "application/json" });
      response.end(answer);
      return;
    }
    const file = normalize(join(distDir, decodeURIComponent(path)));
    const inside = file.startsWith(distDir + sep) && extname(file) !== "";
    const target = inside ? file : join(distDir, "index.html");
    try {
      const body = await readFile(target);
      response.writeHead(200, { "content-type": TYPES[extname(target)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      const body = await readFile(join(distDir, "index.html"));
      response.writeHead(200, { "content-type": TYPES[".html"] });
      response.end(body);
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    localFileBase: `http://127.0.0.1:${port}${LOCAL_FILES}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
