// Files removed from the sync folder while their WordPress attachment still
// exists: what the page does about them.

import type { LocalDeleteBehavior, MediaItem } from "@/lib/types";

/**
 * More automatic trashes than this within an hour ask the user even with
 * `trash_remote`: a bulk move must not empty the library, also when the
 * folder reports it over several scans.
 */
export const AUTO_TRASH_LIMIT = 10;
export const AUTO_TRASH_WINDOW_MS = 60 * 60_000;
export const REMOVAL_ROWS = 5;

export function removedItems(items: readonly MediaItem[]): MediaItem[] {
  return items.filter((item) => item.sync_status === "pending_delete" && item.wp_attachment_id !== null);
}

/** Answers about removed items (of one site) last only while the item stays removed. */
export function pruneDismissed(dismissed: readonly string[], removed: readonly MediaItem[]): readonly string[] {
  if (dismissed.length === 0) return dismissed;
  const ids = new Set(removed.map((item) => item.id));
  const kept = dismissed.filter((id) => ids.has(id));
  return kept.length === dismissed.length ? dismissed : kept;
}

export function undismissed(removed: readonly MediaItem[], dismissed: readonly string[]): MediaItem[] {
  if (dismissed.length === 0) return [...removed];
  const skip = new Set(dismissed);
  return removed.filter((item) => !skip.has(item.id));
}

/** The automatic trashes still counted against the cap at `now`. */
export function recentTrashes(trashedAt: readonly number[], now: number): readonly number[] {
  const kept = trashedAt.filter((at) => now - at < AUTO_TRASH_WINDOW_MS);
  return kept.length === trashedAt.length ? trashedAt : kept;
}

export interface RemovalState {
  /** Removed items nobody answered "Not Now" for, in list order. */
  waiting: readonly string[];
  behavior: LocalDeleteBehavior;
  /** Items WordPress refused to trash for good: they are asked about, never sent again on their own. */
  refused: readonly string[];
  /** An automatic run failed and the site has not answered a refresh since. */
  autoHeld: boolean;
  /** Automatic trashes of the last hour. */
  trashedRecently: number;
}

export interface RemovalPlan {
  /** The setting's own run, for these items. */
  auto: { behavior: "download_again" | "trash_remote"; ids: readonly string[] } | null;
  /** What the user is asked about. */
  ask: readonly string[];
}

export function removalPlan({ waiting, behavior, refused, autoHeld, trashedRecently }: RemovalState): RemovalPlan {
  if (waiting.length === 0) return { auto: null, ask: [] };
  if (behavior === "ask") return { auto: null, ask: waiting };
  const refusedSet = new Set(refused);
  const ask = waiting.filter((id) => refusedSet.has(id));
  const ids = waiting.filter((id) => !refusedSet.has(id));
  if (behavior === "trash_remote" && ids.length + trashedRecently > AUTO_TRASH_LIMIT) return { auto: null, ask: waiting };
  if (ids.length === 0 || autoHeld) return { auto: null, ask };
  return { auto: { behavior, ids }, ask };
}

const FOR_GOOD_EXCEPT = new Set([401, 403, 404, 407, 408, 429]);

/**
 * Whether WordPress refused a request for good: it answered and said no
 * (4xx), not that it could not answer now, that the password is wrong or
 * that the plugin is away.
 */
export function refusedForGood(message: string): boolean {
  const status = /^WordPress returned HTTP (4\d\d)\b/.exec(message)?.[1];
  return status !== undefined && !FOR_GOOD_EXCEPT.has(Number(status));
}
