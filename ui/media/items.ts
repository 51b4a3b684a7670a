import type { MediaItem } from "@/lib/types";

export const isTrashed = (item: Pick<MediaItem, "sync_status">) => item.sync_status === "trashed";

/** Counts for the sidebar badges and the footer, derived from the list. */
export function mediaCounts(items: readonly MediaItem[]): { active: number; trashed: number } {
  const trashed = items.filter(isTrashed).length;
  return { active: items.length - trashed, trashed };
}
