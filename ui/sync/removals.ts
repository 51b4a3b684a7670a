// Files removed from the sync folder while their WordPress attachment still
// exists: what the page does about them.

import type { LocalDeleteBehavior, MediaItem } from "@/lib/types";

/** More removals than this at once ask the user even with `trash_remote`: a bulk move must not empty the library. */
export const AUTO_TRASH_LIMIT = 10;
export const REMOVAL_ROWS = 5;

export function removedItems(items: readonly MediaItem[]): MediaItem[] {
  return items.filter((item) => item.sync_status === "pending_delete" && item.wp_attachment_id !== null);
}

/** Dismissals (of one site) last only while the item stays removed. */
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

export type RemovalAction = "none" | "dialog" | "download_again" | "trash_remote";

export interface RemovalState {
  /** Removed items not dismissed. */
  waiting: number;
  dialogOpen: boolean;
  busy: boolean;
  behavior: LocalDeleteBehavior;
  /** An automatic run failed and the site has not answered a refresh since. */
  autoHeld: boolean;
}

export function removalAction({ waiting, dialogOpen, busy, behavior, autoHeld }: RemovalState): RemovalAction {
  if (waiting === 0 || dialogOpen || busy) return "none";
  if (behavior === "ask") return "dialog";
  if (behavior === "trash_remote" && waiting > AUTO_TRASH_LIMIT) return "dialog";
  return autoHeld ? "none" : behavior;
}
