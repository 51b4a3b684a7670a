import { useMemo, type MouseEvent } from "react";
import type { Site } from "@/lib/types";
import { visibleItems } from "./items";
import { MediaGrid } from "./MediaGrid";
import { MediaToolbar } from "./MediaToolbar";
import { useMediaStore } from "./store";

/** The library and trash views: toolbar and grid (the details panel is its own column). */
export function MediaBrowser({ site, inTrash, busy }: { site: Site; inTrash: boolean; busy: boolean }) {
  const mediaItems = useMediaStore((state) => state.mediaItems);
  const statusFilter = useMediaStore((state) => state.statusFilter);
  const searchText = useMediaStore((state) => state.searchText);
  const items = useMemo(
    () => visibleItems(mediaItems, { view: inTrash ? "trash" : "library", statusFilter, searchText, site }),
    [mediaItems, inTrash, statusFilter, searchText, site],
  );

  // A click on the view's own background clears the selection; clicks in
  // the toolbar, on cards, and in menus and popovers (which React bubbles
  // here from their portals) keep it.
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    if (!event.currentTarget.contains(target) || target.closest("[data-media-selection-preserve]")) return;
    const media = useMediaStore.getState();
    if (media.selection.selectedIds.length > 0) media.clearSelection();
  };

  return (
    <div className="flex h-full min-h-0 flex-col" onClick={onClick}>
      <MediaToolbar hasSite inTrash={inTrash} busy={busy} />
      <MediaGrid items={items} site={site} inTrash={inTrash} />
    </div>
  );
}
