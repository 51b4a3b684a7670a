import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DesktopNotification, WindowState } from "@/lib/bridge";
import { MERGE_MS, Notices, REPEAT_MS, type Notice } from "./notices";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function notices(window: WindowState) {
  const toasts: string[] = [];
  const sent: DesktopNotification[] = [];
  const note = (kind: string) => (title: string, description?: string) =>
    toasts.push(description ? `${kind} ${title}: ${description}` : `${kind} ${title}`);
  const subject = new Notices({
    windowState: () => window,
    activeSiteId: () => "a",
    siteName: (siteId) => `Site ${siteId.toUpperCase()}`,
    toast: { success: note("success"), warning: note("warning"), error: note("error") },
    notify: (notification) => sent.push(notification),
    withdraw: () => undefined,
  });
  return { subject, toasts, sent, window };
}

const deleted: Notice = { title: "2 files deleted in WordPress", description: "Review the local copies.", kind: "warning", toast: true };
const missing: Notice = { title: "The sync folder is missing", description: "Reconnect the drive.", kind: "error", toast: false };

describe("notices", () => {
  it.each<[string, WindowState, string[], number]>([
    ["shown and focused: a toast, no notification", { visible: true, focused: true }, ["warning 2 files deleted in WordPress: Review the local copies."], 0],
    ["shown without the focus: a notification instead", { visible: true, focused: false }, [], 1],
    ["hidden: a notification instead", { visible: false, focused: false }, [], 1],
  ])("%s", async (_, window, toasts, notifications) => {
    const n = notices(window);
    n.subject.tell("a", "remote_deleted", deleted);
    await vi.advanceTimersByTimeAsync(MERGE_MS);
    expect(n.toasts).toEqual(toasts);
    expect(n.sent).toHaveLength(notifications);
  });

  it("name another site in its toast, and say in place what has no toast", () => {
    const n = notices({ visible: true, focused: true });
    n.subject.tell("b", "remote_deleted", deleted);
    n.subject.tell("a", "missing_folder", missing);
    expect(n.toasts).toEqual(["warning 2 files deleted in WordPress: Site B: Review the local copies."]);
  });

  it("merge what one site says within 5 s into one notification, removals offering the dialog", async () => {
    const n = notices({ visible: false, focused: false });
    n.subject.tell("b", "missing_folder", missing);
    await vi.advanceTimersByTimeAsync(MERGE_MS - 1);
    n.subject.tell("b", "removals", { title: "3 files removed from the sync folder", kind: "warning", toast: true });
    n.subject.tell("c", "credentials", { title: "WordPress refuses the application password", kind: "error", toast: false });
    // Only a toast: never a notification.
    n.subject.tell("b", null, { title: "1 file moved to trash", kind: "success", toast: true });
    expect(n.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(MERGE_MS);
    expect(n.sent).toEqual([
      {
        tag: "site-b",
        siteId: "b",
        title: "Site B",
        body: "The sync folder is missing. Reconnect the drive.\n3 files removed from the sync folder",
        action: "open_removals",
      },
      { tag: "site-c", siteId: "c", title: "Site C", body: "WordPress refuses the application password", action: "open_site" },
    ]);
  });

  it("do not tell a site's subject again within 10 minutes", async () => {
    const n = notices({ visible: false, focused: false });
    n.subject.tell("b", "unreachable", missing);
    await vi.advanceTimersByTimeAsync(MERGE_MS);
    n.subject.tell("b", "unreachable", missing);
    n.subject.tell("c", "unreachable", missing);
    await vi.advanceTimersByTimeAsync(REPEAT_MS - MERGE_MS - 1);
    expect(n.sent.map((sent) => sent.siteId)).toEqual(["b", "c"]);
    n.subject.tell("b", "unreachable", missing);
    await vi.advanceTimersByTimeAsync(MERGE_MS);
    expect(n.sent.map((sent) => sent.siteId)).toEqual(["b", "c"]);
    await vi.advanceTimersByTimeAsync(1);
    n.subject.tell("b", "unreachable", missing);
    await vi.advanceTimersByTimeAsync(MERGE_MS);
    expect(n.sent.map((sent) => sent.siteId)).toEqual(["b", "c", "b"]);
  });
});
