// Where the media actions go: the context menu of a card, the "Media
// actions" button of the details panel and the buttons under the details.
// Until the actions are built these show their frame with nothing to run.
import { Settings } from "lucide-react";
import { Button } from "@/components/ui/button";
import { ContextMenuItem, ContextMenuLabel, ContextMenuSeparator } from "@/components/ui/context-menu";
import type { MediaItem } from "@/lib/types";

export function CardMenuEntries({ item, selectedCount }: { item: MediaItem; selectedCount: number }) {
  return (
    <>
      <ContextMenuLabel className="truncate">
        {selectedCount > 1 ? `${selectedCount} selected files` : item.filename}
      </ContextMenuLabel>
      <ContextMenuSeparator />
      <ContextMenuItem disabled>No actions available</ContextMenuItem>
    </>
  );
}

export function MediaActionsButton() {
  return (
    <Button variant="ghost" size="icon-sm" aria-label="Media actions" title="Media actions" disabled>
      <Settings />
    </Button>
  );
}

/** The single item's action buttons under its details. */
export function SingleItemActions(_: { item: MediaItem }) {
  return null;
}

/** The selection's action buttons and note under the summary. */
export function SelectionActions(_: { items: MediaItem[] }) {
  return null;
}
