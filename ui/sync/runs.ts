import { syncEngine } from "./controller";

/** Refreshes from WordPress; warns about items newly deleted there, even when quiet. */
export function refreshWordPress(siteId: string, { quiet = false }: { quiet?: boolean } = {}): Promise<void> {
  return syncEngine.refresh(siteId, { quiet });
}
