import { spawn, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";

/** Spawns a program; a .mjs/.js path runs under this Node. */
export function spawnProgram(program: string, args: string[], env: NodeJS.ProcessEnv): ChildProcess {
  const viaNode = /\.(mjs|js)$/.test(program);
  return spawn(viaNode ? process.execPath : program, viaNode ? [program, ...args] : args, {
    env,
    stdio: ["pipe", "pipe", "pipe"],
  });
}

/** Waits until the child exits, killing it if it takes longer than `ms`. */
export function stopProgram(child: ChildProcess, ms = 5000): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), ms);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.stdin?.end();
    child.kill("SIGTERM");
  });
}

export function collectStderr(child: ChildProcess): () => string {
  let text = "";
  child.stderr?.setEncoding("utf8");
  child.stderr?.on("data", (chunk: string) => {
    text = (text + chunk).slice(-20_000);
  });
  return () => text;
}

export function readLines(child: ChildProcess, onLine: (line: string) => void): void {
  if (!child.stdout) return;
  createInterface({ input: child.stdout }).on("line", onLine);
}
