import type { Page } from "playwright-core";

export type PickerAnswer = string | string[] | null;

export interface DialogRequest {
  directory: boolean;
  multiple: boolean;
  title: string;
}

/**
 * Plays the desktop side of the window: pickers answer from a queue the test
 * fills, opened paths and URLs are recorded, drag-and-drop events are fired,
 * and local files are addressed through a route of the page server (Chromium
 * cannot load the window's own scheme).
 */
export class Desktop {
  readonly dialogs: DialogRequest[] = [];
  readonly openedPaths: string[] = [];
  readonly revealedPaths: string[] = [];
  readonly openedUrls: string[] = [];
  /** What the page asked the window to notify, set as the status line, or whether it asked to quit. */
  readonly notifications: Array<Record<string, unknown>> = [];
  readonly withdrawn: string[] = [];
  readonly statuses: Array<{ state: string; differences: number; paused: boolean }> = [];
  quits = 0;
  /** What the window says of itself when the page asks. */
  windowState = { visible: true, focused: true };
  /** What the window says of WebKit's sandbox; a test may take it away. */
  sandbox: { sandboxed: boolean; reason: string | null } = { sandboxed: true, reason: null };
  private readonly answers: PickerAnswer[] = [];

  /** The base URL under which the page server serves the test's local files. */
  constructor(private readonly localFileBase: string) {}

  /** Queues the answer of the next picker; an empty queue answers "cancelled". */
  answerNextPicker(answer: PickerAnswer): void {
    this.answers.push(answer);
  }

  handle(name: string, args: Record<string, unknown>): unknown {
    switch (name) {
      case "desktop.open_dialog":
        this.dialogs.push(args as unknown as DialogRequest);
        return this.answers.length > 0 ? this.answers.shift() : null;
      case "desktop.open_path":
        this.openedPaths.push(String(args.path));
        return null;
      case "desktop.reveal_path":
        this.revealedPaths.push(String(args.path));
        return null;
      case "desktop.sandbox_status":
        return this.sandbox;
      case "desktop.open_url":
        this.openedUrls.push(String(args.url));
        return null;
      case "desktop.local_file_base":
        return this.localFileBase;
      case "desktop.window_state":
        return this.windowState;
      case "desktop.notify":
        this.notifications.push(args);
        return null;
      case "desktop.withdraw_notification":
        this.withdrawn.push(String(args.tag));
        return null;
      case "desktop.set_status":
        this.statuses.push(args as unknown as { state: string; differences: number; paused: boolean });
        return null;
      case "desktop.quit":
        this.quits += 1;
        return null;
      default:
        throw new Error(`Unknown desktop service: ${name}`);
    }
  }

  /** The window is shown or hidden, focused or not, as the window tells the page. */
  async setWindowState(page: Page, state: { visible: boolean; focused: boolean }): Promise<void> {
    this.windowState = state;
    await page.evaluate((detail) => window.dispatchEvent(new CustomEvent("orbisle:window-state", { detail })), state);
  }

  async dragDrop(page: Page, type: "enter" | "over" | "leave" | "drop", paths: string[]): Promise<void> {
    await page.evaluate(
      ([kind, files]) => window.dispatchEvent(new CustomEvent("orbisle:drag-drop", { detail: { type: kind, paths: files } })),
      [type, paths] as const,
    );
  }
}

/**
 * Installed into every page before its scripts run: the same message handler
 * surface the window registers, backed by the harness.
 */
export function bridgeShim(): void {
  // Commands the page sent and has no answer for yet, counted from the moment
  // of the call (a test waits for zero to know the page has settled).
  const counter = window as unknown as { __orbisleOutstanding: number };
  counter.__orbisleOutstanding = 0;
  const post = async (message: { command: string; args?: Record<string, unknown> }): Promise<string> => {
    counter.__orbisleOutstanding += 1;
    try {
      return await send(message);
    } finally {
      counter.__orbisleOutstanding -= 1;
    }
  };
  // Every answer is the JSON text of {"ok": ...} or {"error": ...}, as the
  // window gives it; the page parses it.
  const send = async (message: { command: string; args?: Record<string, unknown> }): Promise<string> => {
    const args = message.args ?? {};
    if (message.command.startsWith("desktop.")) {
      const desktop = (window as unknown as { __orbisleDesktop: (n: string, a: unknown) => Promise<unknown> })
        .__orbisleDesktop;
      try {
        return JSON.stringify({ ok: (await desktop(message.command, args)) ?? null });
      } catch (error) {
        return JSON.stringify({ error: error instanceof Error ? error.message : String(error) });
      }
    }
    const response = await fetch("/__bridge", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ command: message.command, args }),
    });
    return response.text();
  };
  Object.defineProperty(window, "webkit", {
    value: { messageHandlers: { orbisle: { postMessage: post } } },
    configurable: false,
  });
}
