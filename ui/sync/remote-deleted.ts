import type { MediaItem } from "@/lib/types";

export const isRemoteDeleted = (item: Pick<MediaItem, "sync_status">) => item.sync_status === "deleted_on_remote";

/** Items that a refresh found deleted in WordPress that were not so before it. */
export function newlyRemoteDeleted(before: readonly MediaItem[], after: readonly MediaItem[]): MediaItem[] {
  const known = new Set(before.filter(isRemoteDeleted).map((item) => item.id));
  return after.filter((item) => isRemoteDeleted(item) && !known.has(item.id));
}

export function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}
