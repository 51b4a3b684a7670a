// What the page tells the user about a site, and how: a toast while the
// window is shown and has the focus, a desktop notification otherwise, and
// then only for what needs the user or would be missed while the window is
// away (the subjects below). Notifications are sparing: what one site has
// to say within 5 s is one notification, and the same subject of a site is
// not told again within 10 minutes.
import type { DesktopNotification, NotificationAction, WindowState } from "@/lib/bridge";

export type NoticeSubject =
  /** Files removed from the folder await the user's answer. */
  | "removals"
  /** Attachments were deleted in WordPress. */
  | "remote_deleted"
  /** An automatic removal failed. */
  | "removal_failed"
  | "missing_folder"
  /** The site refuses the application password. */
  | "credentials"
  /** The site has not answered for 10 minutes. */
  | "unreachable";

export const MERGE_MS = 5000;
export const REPEAT_MS = 10 * 60_000;

export interface Notice {
  title: string;
  description?: string;
  kind: "success" | "warning" | "error";
  /** Whether a shown, focused window says it in a toast; otherwise it shows it in place (a notice, the sidebar). */
  toast: boolean;
}

export interface NoticesDeps {
  windowState(): WindowState;
  activeSiteId(): string;
  siteName(siteId: string): string;
  toast: {
    success(title: string, description?: string): void;
    warning(title: string, description?: string): void;
    error(title: string, description?: string): void;
  };
  notify(notification: DesktopNotification): void;
  withdraw(tag: string): void;
}

/** The tag of a site's notification: a newer one replaces it. */
export const noticeTag = (siteId: string) => `site-${siteId}`;

interface Pending {
  lines: string[];
  action: NotificationAction;
  timer: ReturnType<typeof setTimeout>;
}

export class Notices {
  private readonly pending = new Map<string, Pending>();
  /** When each site's subject was last told in a notification. */
  private readonly told = new Map<string, number>();

  constructor(private readonly deps: NoticesDeps) {}

  /**
   * Tells something about `siteId`. A subject of null is said only in a
   * toast; a subject may become a notification when the window is hidden
   * or has no focus.
   */
  tell(siteId: string, subject: NoticeSubject | null, notice: Notice): void {
    const { visible, focused } = this.deps.windowState();
    if (visible && focused) {
      if (!notice.toast) return;
      const other = siteId !== "" && siteId !== this.deps.activeSiteId();
      // Another site's toast names it: the page shows a different one.
      const description = other ? [this.deps.siteName(siteId), notice.description].filter(Boolean).join(": ") : notice.description;
      this.deps.toast[notice.kind](notice.title, description || undefined);
      return;
    }
    if (subject === null) return;
    const key = `${siteId}\n${subject}`;
    const now = Date.now();
    const last = this.told.get(key);
    if (last !== undefined && now - last < REPEAT_MS) return;
    this.told.set(key, now);
    const line = notice.description ? `${notice.title}. ${notice.description}` : notice.title;
    const action: NotificationAction = subject === "removals" ? "open_removals" : "open_site";
    const waiting = this.pending.get(siteId);
    if (waiting) {
      waiting.lines.push(line);
      if (action === "open_removals") waiting.action = action;
      return;
    }
    this.pending.set(siteId, { lines: [line], action, timer: setTimeout(() => this.send(siteId), MERGE_MS) });
  }

  /** The user looks at the site now: its notification has done its work. */
  opened(siteId: string): void {
    this.deps.withdraw(noticeTag(siteId));
  }

  dispose(): void {
    for (const waiting of this.pending.values()) clearTimeout(waiting.timer);
    this.pending.clear();
  }

  private send(siteId: string): void {
    const waiting = this.pending.get(siteId);
    if (!waiting) return;
    this.pending.delete(siteId);
    this.deps.notify({
      tag: noticeTag(siteId),
      siteId,
      title: this.deps.siteName(siteId),
      body: waiting.lines.join("\n"),
      action: waiting.action,
    });
  }
}
