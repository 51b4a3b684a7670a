import type { ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { collectStderr, readLines, spawnProgram, stopProgram } from "./processes";

export type HostAnswer = { ok: unknown } | { error: string; errorKind?: string };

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
  /** Each waiting call's resolver, given the answer line without its id. */
  private readonly pending = new Map<number, (envelope: string) => void>();
  private readonly stderr: () => string;

  private constructor(private readonly child: ChildProcess) {
    this.stderr = collectStderr(child);
    readLines(child, (line) => this.receive(line));
    child.once("exit", (code, signal) => {
      for (const resolve of this.pending.values()) {
        resolve(JSON.stringify({ error: `orbisle-host exited (${code ?? signal}): ${this.stderr()}` }));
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
    return this.callText(command, args).then((envelope) => JSON.parse(envelope) as HostAnswer);
  }

  /**
   * The answer as the window hands it to the page: the JSON text of
   * {"ok": ...} or {"error": ..., "errorKind"?: ...}, the host's answer line
   * without its id, never parsed here.
   */
  callText(command: string, args: unknown): Promise<string> {
    this.calls.push(command);
    this.requests.push({ command, args: args ?? {} });
    const id = this.nextId++;
    return new Promise((resolve) => {
      if (!this.child.stdin?.writable) {
        resolve(JSON.stringify({ error: `orbisle-host is not running: ${this.stderr()}` }));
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
    // The host writes the id first; the harness's ids are numbers. The rest
    // of the line is the answer as the page gets it.
    const head = /^\{"id":(\d+),/.exec(line);
    if (!head) return;
    const id = Number(head[1]);
    const resolve = this.pending.get(id);
    if (!resolve) return;
    this.pending.delete(id);
    resolve(`{${line.slice(head[0].length)}`);
  }

  /** The arguments of every call of `command`, in order. */
  argsOf(command: string): unknown[] {
    return this.requests.filter((request) => request.command === command).map((request) => request.args);
  }
}
