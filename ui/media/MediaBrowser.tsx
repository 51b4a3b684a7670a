import type { MouseEvent } from "react";
import type { Site } from "@/lib/types";
import { useMedia, useVisibleItems } from "./context";
import { MediaGrid } from "./MediaGrid";
import { MediaToolbar } from "./MediaToolbar";

/** The library and trash views: toolbar and grid (the details panel is its own column). */
export function MediaBrowser({ site, inTrash, busy }: { site: Site; inTrash: boolean; busy: boolean }) {
  const media = useMedia();
  const items = useVisibleItems();

  // A click on the view's own background clears the selection; clicks in
  // the toolbar, on cards, and in menus and popovers (which React bubbles
  // here from their portals) keep it.
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    if (!event.currentTarget.contains(target) || target.closest("[data-media-selection-preserve]")) return;
    media.clearSelection();
  };

  return (
    <div className="flex h-full min-h-0 flex-col" onClick={onClick}>
      <MediaToolbar siteId={site.id} inTrash={inTrash} busy={busy} />
      <MediaGrid items={items} site={site} inTrash={inTrash} />
    </div>
  );
}
