import type { ChildProcess } from "node:child_process";
import { collectStderr, readLines, spawnProgram, stopProgram } from "./processes";

export interface FakePlugin {
  url: string;
  user: string;
  password: string;
  /** The plugin's own status record, as WordPress would report it. */
  status(): Promise<{ site_name: string; site_icon_url?: string | null }>;
  /** Makes `method` + exact API `path` (e.g. "/media/101/file") answer `status` for the next `times` requests (all when omitted). */
  inject(method: string, path: string, status: number, options?: { body?: string; times?: number }): Promise<void>;
  /** Makes `method` + exact API `path` answer normally but `ms` late. */
  delay(method: string, path: string, ms: number, options?: { times?: number }): Promise<void>;
  clearInjections(): Promise<void>;
  /** Adds an attachment as an upload in WordPress would; answers its id. */
  addMedia(filename: string, bytes: string): Promise<number>;
  /** Every attachment, active and trashed. */
  media(): Promise<Array<{ id: number; status: string; filename: string }>>;
  stop(): Promise<void>;
}

const API = "/wp-json/orbisle/v1";

export function startFakePlugin(program: string, user: string, password: string): Promise<FakePlugin> {
  const child: ChildProcess = spawnProgram(program, ["--user", user, "--password", password], process.env);
  const stderr = collectStderr(child);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`fake plugin did not start: ${stderr()}`)), 10_000);
    child.once("exit", (code) => reject(new Error(`fake plugin exited (${code}): ${stderr()}`)));
    let announced = false;
    readLines(child, (line) => {
      if (announced) return;
      try {
        const { port, control: controlPort } = JSON.parse(line) as { port: number; control: number };
        announced = true;
        clearTimeout(timer);
        const url = `http://127.0.0.1:${port}`;
        const control = async (method: string, path: string, body?: unknown) => {
          const response = await fetch(`http://127.0.0.1:${controlPort}${path}`, {
            method,
            headers: { "content-type": "application/json" },
            body: body === undefined ? undefined : JSON.stringify(body),
          });
          if (!response.ok) throw new Error(`fake plugin control ${path}: HTTP ${response.status}`);
          return response.json() as Promise<unknown>;
        };
        resolve({
          url,
          user,
          password,
          status: async () => (await fetch(`${url}${API}/status`)).json(),
          inject: async (method, path, status, { body = "{}", times = -1 } = {}) => {
            await control("POST", "/inject", { method, path: `${API}${path}`, status, body, times });
          },
          delay: async (method, path, ms, { times = -1 } = {}) => {
            await control("POST", "/inject", { method, path: `${API}${path}`, delay_ms: ms, times });
          },
          clearInjections: async () => {
            await control("POST", "/clear", {});
          },
          addMedia: async (filename, bytes) => ((await control("POST", "/media", { filename, bytes })) as { id: number }).id,
          media: async () => (await control("GET", "/media")) as Array<{ id: number; status: string; filename: string }>,
          stop: () => stopProgram(child),
        });
      } catch {
        // not the announcement line
      }
    });
  });
}
