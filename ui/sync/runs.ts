// The four sync operations as the rest of the page starts them. Without
// `quiet` they are the user's: busy label, progress, toasts, and they wait
// for a running pulse first. The caller closes its own popover.
import { syncEngine } from "./controller";

type Options = { quiet?: boolean };

/** "Refresh WordPress"; warns about items newly deleted there, even when quiet. */
export function refreshWordPress(siteId: string, { quiet = false }: Options = {}): Promise<void> {
  return syncEngine.refresh(siteId, { quiet });
}

/** "Scan local folder". */
export function scanLocalFolder(siteId: string, { quiet = false }: Options = {}): Promise<void> {
  return syncEngine.scan(siteId, { quiet });
}

/** "Download remote-only"; reports its own failure, never rejects when not quiet. */
export function downloadRemoteOnly(siteId: string, { quiet = false }: Options = {}): Promise<void> {
  return syncEngine.downloadPending(siteId, { quiet });
}

/** "Upload local changes" (also run after an import in push modes); reports its own failure when not quiet. */
export function uploadLocalChanges(siteId: string, { quiet = false }: Options = {}): Promise<void> {
  return syncEngine.uploadPending(siteId, { quiet });
}
