import type { MediaItem } from "@/lib/types";
import { activeSiteOf, useShellStore } from "@/shell/store";
import { visibleItems } from "./items";
import { useMediaStore } from "./store";

/** The visible items of the current stores' state, for handlers that run outside a render. */
export function currentVisibleItems(): MediaItem[] {
  const shell = useShellStore.getState();
  const media = useMediaStore.getState();
  return visibleItems(media.mediaItems, {
    view: shell.currentView === "trash" ? "trash" : "library",
    statusFilter: media.statusFilter,
    searchText: media.searchText,
    site: activeSiteOf(shell),
  });
}
