// The only place that knows how the page reaches the window: one script
// message handler with reply, named "orbisle". Commands and desktop services
// both go through it; desktop service names start with "desktop.". Every
// answer is one string, the JSON text of {"ok": <result>} or
// {"error": "<text>", "errorKind"?: "<marker>"}, parsed here once.

import { CommandFailure } from "./command-failure";
import { errorText } from "./error-text";
import type { CommandArgs, CommandName, CommandResult } from "./types";

interface MessageHandler {
  postMessage(message: { command: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { orbisle?: MessageHandler } };
  }
}

const DRAG_DROP_EVENT = "orbisle:drag-drop";
const WINDOW_STATE_EVENT = "orbisle:window-state";
const PAUSE_EVENT = "orbisle:pause";
const NOTIFICATION_EVENT = "orbisle:notification-activated";

function handler(): MessageHandler {
  const found = window.webkit?.messageHandlers?.orbisle;
  if (!found) throw new Error("The desktop window is not available.");
  return found;
}

const UNREADABLE = "The desktop window sent an answer that could not be read.";

/** One answer of the window: its result, or the failure it carries as a CommandFailure. */
export function readAnswer(answer: unknown): unknown {
  let envelope: unknown;
  try {
    envelope = typeof answer === "string" ? JSON.parse(answer) : undefined;
  } catch {
    envelope = undefined;
  }
  if (envelope === null || typeof envelope !== "object" || Array.isArray(envelope)) {
    throw new CommandFailure(UNREADABLE);
  }
  const fields = envelope as { ok?: unknown; error?: unknown; errorKind?: unknown };
  if ("error" in fields) {
    throw new CommandFailure(errorText(fields.error), typeof fields.errorKind === "string" ? fields.errorKind : null);
  }
  if (!("ok" in fields)) throw new CommandFailure(UNREADABLE);
  return fields.ok;
}

async function post(command: string, args: object): Promise<unknown> {
  let answer: unknown;
  try {
    answer = await handler().postMessage({ command, args: { ...args } });
  } catch (error) {
    // Only a window that could not take the message rejects; answers,
    // failures included, always arrive as text.
    throw new CommandFailure(errorText(error));
  }
  return readAnswer(answer);
}

/** Calls a backend command; resolves with its result or rejects with a CommandFailure. */
export function invoke<K extends CommandName>(command: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  return post(command, args) as Promise<CommandResult<K>>;
}

export interface OpenDialogOptions {
  directory: boolean;
  multiple: boolean;
  title: string;
}

/** The native picker: null when cancelled, one path, or several with `multiple`. */
export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const answer = await post("desktop.open_dialog", options);
  if (answer === null || answer === undefined) return null;
  if (typeof answer === "string" || Array.isArray(answer)) return answer as string | string[];
  return null;
}

/** Asks for one folder; null when the user cancels. */
export async function pickFolder(title: string): Promise<string | null> {
  const answer = await openDialog({ directory: true, multiple: false, title });
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer;
}

// Opening a path or URL either works or shows nothing: there is nothing the
// user could do about a missing default handler from inside the page.
export async function openPath(path: string): Promise<void> {
  await post("desktop.open_path", { path }).catch(() => undefined);
}

export async function openUrl(url: string): Promise<void> {
  await post("desktop.open_url", { url }).catch(() => undefined);
}

/** Shows a file in the file manager; where none answers, its folder opens. */
export async function revealPath(path: string): Promise<void> {
  await post("desktop.reveal_path", { path }).catch(() => undefined);
}

export interface SandboxStatus {
  sandboxed: boolean;
  /** Why the web content runs without its sandbox. */
  reason: string | null;
}

/** Whether the window shows the page in WebKit's sandbox; null when it cannot say. */
export async function sandboxStatus(): Promise<SandboxStatus | null> {
  const answer = await post("desktop.sandbox_status", {}).catch(() => null);
  if (answer === null || typeof answer !== "object") return null;
  const { sandboxed, reason } = answer as Partial<SandboxStatus>;
  if (typeof sandboxed !== "boolean") return null;
  return { sandboxed, reason: typeof reason === "string" ? reason : null };
}

export type DragDropType = "enter" | "over" | "leave" | "drop";

export interface DragDropEvent {
  type: DragDropType;
  paths: string[];
}

/** Subscribes to the window's file drag-and-drop; returns the unsubscribe function. */
export function onDragDrop(listener: (event: DragDropEvent) => void): () => void {
  const receive = (event: Event) => {
    const detail = (event as CustomEvent<Partial<DragDropEvent>>).detail;
    if (!detail || typeof detail.type !== "string") return;
    listener({ type: detail.type, paths: Array.isArray(detail.paths) ? detail.paths : [] });
  };
  window.addEventListener(DRAG_DROP_EVENT, receive);
  return () => window.removeEventListener(DRAG_DROP_EVENT, receive);
}

/**
 * How the page addresses a local file, e.g. for previews: the desktop names a
 * base URL, and a file's URL is that base followed by its absolute path with
 * each segment percent-encoded. Null when the desktop offers none.
 */
export async function localFileBase(): Promise<string | null> {
  const answer = await post("desktop.local_file_base", {}).catch(() => null);
  return typeof answer === "string" && answer !== "" ? answer : null;
}

/** The URL of a local file under `base`; "" for a path that is not absolute. */
export function localFileUrl(base: string, path: string): string {
  const normal = path.replace(/\\/g, "/");
  if (!normal.startsWith("/")) return "";
  return base.replace(/\/+$/, "") + normal.split("/").map((segment) => encodeURIComponent(segment)).join("/");
}

// --- the window in the background --------------------------------------------

/** Whether the window is on screen and whether it has the focus. */
export interface WindowState {
  visible: boolean;
  focused: boolean;
}

const SHOWN: WindowState = { visible: true, focused: true };

function windowStateOf(value: unknown): WindowState | null {
  if (value === null || typeof value !== "object") return null;
  const { visible, focused } = value as Partial<WindowState>;
  return typeof visible === "boolean" && typeof focused === "boolean" ? { visible, focused } : null;
}

/** The window's state now; a window that cannot tell is taken as shown and focused. */
export async function windowState(): Promise<WindowState> {
  const answer = await post("desktop.window_state", {}).catch(() => null);
  return windowStateOf(answer) ?? SHOWN;
}

/** Hears every change of the window's state; returns the unsubscribe function. */
export function onWindowState(listener: (state: WindowState) => void): () => void {
  const receive = (event: Event) => {
    const state = windowStateOf((event as CustomEvent<unknown>).detail);
    if (state) listener(state);
  };
  window.addEventListener(WINDOW_STATE_EVENT, receive);
  return () => window.removeEventListener(WINDOW_STATE_EVENT, receive);
}

export type NotificationAction = "open_site" | "open_removals";

/** A desktop notification; a second one with the same tag replaces the first. */
export interface DesktopNotification {
  tag: string;
  siteId: string;
  title: string;
  body: string;
  action: NotificationAction;
}

// Notifications and the status line say what the page shows anyway: a
// window that cannot show them changes nothing the user could act on.
export async function notify(notification: DesktopNotification): Promise<void> {
  await post("desktop.notify", { ...notification }).catch(() => undefined);
}

export async function withdrawNotification(tag: string): Promise<void> {
  await post("desktop.withdraw_notification", { tag }).catch(() => undefined);
}

/** Hears a click on a notification: the site it was about and what it offered. */
export function onNotificationActivated(listener: (activation: { siteId: string; action: NotificationAction }) => void): () => void {
  const receive = (event: Event) => {
    const detail = (event as CustomEvent<{ siteId?: unknown; action?: unknown }>).detail;
    if (!detail || typeof detail.siteId !== "string") return;
    listener({ siteId: detail.siteId, action: detail.action === "open_removals" ? "open_removals" : "open_site" });
  };
  window.addEventListener(NOTIFICATION_EVENT, receive);
  return () => window.removeEventListener(NOTIFICATION_EVENT, receive);
}

/** What the status icon says: the state over all sites, their differences, and the pause. */
export interface DesktopStatus {
  state: "current" | "differences" | "syncing" | "attention";
  differences: number;
  paused: boolean;
}

export async function setStatus(status: DesktopStatus): Promise<void> {
  await post("desktop.set_status", { ...status }).catch(() => undefined);
}

/** Hears the status icon's pause and resume. */
export function onPause(listener: (paused: boolean) => void): () => void {
  const receive = (event: Event) => {
    const detail = (event as CustomEvent<{ paused?: unknown }>).detail;
    if (detail && typeof detail.paused === "boolean") listener(detail.paused);
  };
  window.addEventListener(PAUSE_EVENT, receive);
  return () => window.removeEventListener(PAUSE_EVENT, receive);
}

/** Ends the program the way its own Quit does. */
export async function quit(): Promise<void> {
  await post("desktop.quit", {}).catch(() => undefined);
}
