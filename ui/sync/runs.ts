import { toast } from "sonner";
import { reloadEvents } from "@/activity/load";
import { useMediaStore } from "@/media/store";
import { runCommand } from "@/shell/commands";
import { useShellStore } from "@/shell/store";
import { newlyRemoteDeleted, plural } from "./remote-deleted";

/** Refreshes from WordPress; warns about items newly deleted there, even when quiet. */
export async function refreshWordPress(siteId: string, { quiet = false }: { quiet?: boolean } = {}): Promise<void> {
  if (!siteId) return;
  const before = useMediaStore.getState().mediaItems;
  const items = await runCommand("refresh_remote_media", { siteId }, "Refreshing WordPress media", {
    quiet,
    kind: "refresh",
  });
  if (useShellStore.getState().activeSiteId !== siteId) return;
  useMediaStore.getState().replaceList(items);
  const deleted = newlyRemoteDeleted(before, items).length;
  if (deleted > 0) {
    toast.warning(`${plural(deleted, "file")} deleted in WordPress`, {
      description: "Review the local copies from the sync progress menu.",
    });
  }
  await reloadEvents(siteId);
}
