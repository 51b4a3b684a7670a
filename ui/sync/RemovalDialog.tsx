import { Download, File, Trash2 } from "lucide-react";
import { useStore } from "zustand";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { displayPath } from "@/media/items";
import { useMediaStore } from "@/media/store";
import { activeSiteOf, useShellStore } from "@/shell/store";
import { syncEngine } from "./controller";
import { REMOVAL_ROWS } from "./removals";
import { useSyncStore } from "./store";

/** "Local files removed": the files gone from the sync folder whose attachments still exist. */
export function RemovalDialog() {
  const dialog = useStore(syncEngine.state, (state) => state.removalDialog);
  const mediaItems = useMediaStore((state) => state.mediaItems);
  const site = useShellStore(activeSiteOf);
  const busy = useSyncStore((state) => state.busyLabel !== "");
  const shownIds = new Set(dialog.itemIds);
  const items = mediaItems.filter((item) => shownIds.has(item.id));
  const more = items.length - REMOVAL_ROWS;

  return (
    <Dialog
      open={dialog.open}
      onOpenChange={(open) => {
        if (!open) syncEngine.dismissRemovals();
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
          <Button variant="outline" onClick={() => syncEngine.dismissRemovals()}>
            Not Now
          </Button>
          <Button variant="outline" disabled={busy} onClick={() => void syncEngine.downloadAgain(dialog.itemIds)}>
            <Download />
            Download Again
          </Button>
          <Button variant="destructive" disabled={busy} onClick={() => void syncEngine.moveToTrash(dialog.itemIds)}>
            <Trash2 />
            Move to Trash
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
