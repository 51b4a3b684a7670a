import type { ChildProcess } from "node:child_process";
import { collectStderr, readLines, spawnProgram, stopProgram } from "./processes";

export interface FakePlugin {
  url: string;
  user: string;
  password: string;
  /** The plugin's own status record, as WordPress would report it. */
  status(): Promise<{ site_name: string; site_icon_url?: string | null }>;
  stop(): Promise<void>;
}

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
        const { port } = JSON.parse(line) as { port: number };
        announced = true;
        clearTimeout(timer);
        const url = `http://127.0.0.1:${port}`;
        resolve({
          url,
          user,
          password,
          status: async () => (await fetch(`${url}/wp-json/orbisle/v1/status`)).json(),
          stop: () => stopProgram(child),
        });
      } catch {
        // not the announcement line
      }
    });
  });
}
