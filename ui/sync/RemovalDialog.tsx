import { Download, File, Trash2 } from "lucide-react";
import { useMemo } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import type { MediaItem } from "@/lib/types";
import { useActiveSite, useBusy, useSite } from "@/site/context";
import { displayPath } from "@/site/items";
import type { SyncEngine } from "./engine";
import { REMOVAL_ROWS } from "./removals";

const CLOSED = { open: false, itemIds: [] as readonly string[] };
const NO_ITEMS: readonly MediaItem[] = [];

/** "Local files removed": the files gone from the sync folder whose attachments still exist. */
export function RemovalDialog({ engine }: { engine: SyncEngine }) {
  const site = useActiveSite();
  const dialog = useSite((state) => state.removalDialog, CLOSED);
  const mediaItems = useSite((state) => state.items, NO_ITEMS);
  const busy = useBusy();
  const items = useMemo(() => {
    const shown = new Set(dialog.itemIds);
    return mediaItems.filter((item) => shown.has(item.id));
  }, [dialog, mediaItems]);
  const siteId = site?.id ?? "";
  const more = items.length - REMOVAL_ROWS;

  return (
    <Dialog
      open={dialog.open}
      onOpenChange={(open) => {
        if (!open) engine.dismissRemovals(siteId);
      }}
    >
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Local files removed</DialogTitle>
          <DialogDescription>
            These files were removed from the sync folder. Move the matching WordPress attachments to Trash?
          </DialogDescription>
        </DialogHeader>
        <ul className="flex flex-col gap-2">
          {items.slice(0, REMOVAL_ROWS).map((item) => (
            <li key={item.id} className="flex items-center gap-3 rounded-md border p-2" data-testid="removed-file">
              <div className="flex size-9 shrink-0 items-center justify-center rounded-md bg-muted">
                <File className="size-4 text-muted-foreground" />
              </div>
              <div className="min-w-0">
                <p className="truncate text-sm font-medium">{item.filename}</p>
                <p className="truncate text-xs text-muted-foreground">{displayPath(item, site)}</p>
              </div>
            </li>
          ))}
          {more > 0 ? <li className="text-sm text-muted-foreground">+ {more} more</li> : null}
        </ul>
        <DialogFooter>
          <Button variant="outline" onClick={() => engine.dismissRemovals(siteId)}>
            Not Now
          </Button>
          <Button variant="outline" disabled={busy} onClick={() => void engine.downloadAgain(siteId, dialog.itemIds)}>
            <Download />
            Download Again
          </Button>
          <Button variant="destructive" disabled={busy} onClick={() => void engine.moveToTrash(siteId, dialog.itemIds)}>
            <Trash2 />
            Move to Trash
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
