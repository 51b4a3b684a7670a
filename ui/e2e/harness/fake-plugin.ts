import type { ChildProcess } from "node:child_process";
import { collectStderr, readLines, spawnProgram, stopProgram } from "./processes";

/** An attachment to put into the fake library; bytes as text or binary. */
export interface SeedMedia {
  filename: string;
  bytes?: string | Buffer;
  /** "inherit" (default) or "trash". */
  status?: "inherit" | "trash";
  mime_type?: string;
  relative_path?: string;
  alt_text?: string;
  caption?: string;
  description?: string;
  width?: number;
  height?: number;
}

/**
 * The n-th request (from now, counting from 1) of a route answers with a
 * failure, or with `delay_ms` waits that long and then answers normally.
 */
export interface Failure {
  method: string;
  /** The full path without query, e.g. /wp-json/orbisle/v1/media/101/file. */
  path: string;
  request?: number;
  status?: number;
  body?: string;
  /** Headers of the failing answer, e.g. {"Retry-After": "30"}. */
  headers?: Record<string, string>;
  delay_ms?: number;
}

/** A request the plugin received. */
export interface ReceivedRequest {
  method: string;
  path: string;
  query: string;
}

export interface FakePlugin {
  url: string;
  user: string;
  password: string;
  /** The plugin's own status record, as WordPress would report it. */
  status(): Promise<{ site_name: string; site_icon_url?: string | null }>;
  /** Adds attachments in one call; resolves with their WordPress ids in order. */
  seed(media: SeedMedia[]): Promise<number[]>;
  fail(failure: Failure): Promise<void>;
  /** Every request the plugin received so far, in order. */
  requests(): Promise<ReceivedRequest[]>;
  stop(): Promise<void>;
}

export const API = "/wp-json/orbisle/v1";

async function control(base: string, route: string, body: unknown): Promise<unknown> {
  const response = await fetch(`${base}${route}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  const answer = (await response.json()) as { error?: string };
  if (!response.ok) throw new Error(`fake plugin control ${route}: ${answer.error ?? response.status}`);
  return answer;
}

function wire(media: SeedMedia): Record<string, unknown> {
  const { bytes, ...rest } = media;
  if (Buffer.isBuffer(bytes)) return { ...rest, bytes_base64: bytes.toString("base64") };
  return { ...rest, bytes: bytes ?? "" };
}

export function startFakePlugin(program: string, user: string, password: string, siteName?: string): Promise<FakePlugin> {
  const named = siteName === undefined ? [] : ["--site-name", siteName];
  const child: ChildProcess = spawnProgram(program, ["--user", user, "--password", password, ...named], process.env);
  const stderr = collectStderr(child);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`fake plugin did not start: ${stderr()}`)), 10_000);
    child.once("exit", (code) => reject(new Error(`fake plugin exited (${code}): ${stderr()}`)));
    let announced = false;
    readLines(child, (line) => {
      if (announced) return;
      try {
        const { port, control_port } = JSON.parse(line) as { port: number; control_port: number };
        announced = true;
        clearTimeout(timer);
        const url = `http://127.0.0.1:${port}`;
        const controlUrl = `http://127.0.0.1:${control_port}`;
        resolve({
          url,
          user,
          password,
          status: async () => (await fetch(`${url}${API}/status`)).json(),
          seed: async (media) => ((await control(controlUrl, "/media", { media: media.map(wire) })) as { ids: number[] }).ids,
          fail: async (failure) => {
            await control(controlUrl, "/fail", failure);
          },
          requests: async () => ((await (await fetch(`${controlUrl}/requests`)).json()) as { requests: ReceivedRequest[] }).requests,
          stop: () => stopProgram(child),
        });
      } catch {
        // not the announcement line
      }
    });
  });
}
