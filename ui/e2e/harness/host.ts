import type { ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { collectStderr, readLines, spawnProgram, stopProgram } from "./processes";

export type HostAnswer = { ok: unknown } | { error: string };

/**
 * The headless command host: one JSON request per line on stdin, one answer
 * per line on stdout, matched by id (answers may come out of order). Each
 * host gets its own data and home folders under `root`.
 */
export class Host {
  /** Command names in the order the page sent them. */
  readonly calls: string[] = [];
  /** Every call with its arguments, in the same order. */
  readonly requests: Array<{ command: string; args: unknown }> = [];
  private nextId = 1;
  private readonly pending = new Map<number, (answer: HostAnswer) => void>();
  private readonly stderr: () => string;

  private constructor(private readonly child: ChildProcess) {
    this.stderr = collectStderr(child);
    readLines(child, (line) => this.receive(line));
    child.once("exit", (code, signal) => {
      for (const resolve of this.pending.values()) {
        resolve({ error: `orbisle-host exited (${code ?? signal}): ${this.stderr()}` });
      }
      this.pending.clear();
    });
  }

  static start(program: string, root: string): Host {
    const dataHome = join(root, "data");
    const home = join(root, "home");
    mkdirSync(dataHome, { recursive: true });
    mkdirSync(home, { recursive: true });
    const child = spawnProgram(program, [], { ...process.env, XDG_DATA_HOME: dataHome, HOME: home });
    return new Host(child);
  }

  call(command: string, args: unknown): Promise<HostAnswer> {
    this.calls.push(command);
    this.requests.push({ command, args: args ?? {} });
    const id = this.nextId++;
    return new Promise((resolve) => {
      if (!this.child.stdin?.writable) {
        resolve({ error: `orbisle-host is not running: ${this.stderr()}` });
        return;
      }
      this.pending.set(id, resolve);
      this.child.stdin.write(`${JSON.stringify({ id, command, args: args ?? {} })}\n`);
    });
  }

  /** Commands sent and not answered yet. */
  get outstanding(): number {
    return this.pending.size;
  }

  stop(): Promise<void> {
    return stopProgram(this.child);
  }

  private receive(line: string): void {
    let message: { id?: unknown; ok?: unknown; error?: unknown };
    try {
      message = JSON.parse(line) as typeof message;
    } catch {
      return;
    }
    const resolve = typeof message.id === "number" ? this.pending.get(message.id) : undefined;
    if (!resolve) return;
    this.pending.delete(message.id as number);
    resolve("error" in message ? { error: String(message.error) } : { ok: message.ok ?? null });
  }

  /** The arguments of every call of `command`, in order. */
  argsOf(command: string): unknown[] {
    return this.requests.filter((request) => request.command === command).map((request) => request.args);
  }
}
