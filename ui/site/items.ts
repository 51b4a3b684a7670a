// The item predicates and paths the features share.
import type { MediaItem, Site, SyncStatus } from "@/lib/types";

type Status = Pick<MediaItem, "sync_status">;

export const isTrashed = (item: Status) => item.sync_status === "trashed";
export const isRemoteDeleted = (item: Status) => item.sync_status === "deleted_on_remote";
export const isAccepted = (item: Status) => item.sync_status === "ignored";

export const pendingStatuses: readonly SyncStatus[] = [
  "pending_upload",
  "pending_download",
  "pending_replace",
  "pending_delete",
  "deleted_on_remote",
];

export const isPending = (item: Status) => pendingStatuses.includes(item.sync_status);

export const isActiveAttachment = (item: Pick<MediaItem, "sync_status" | "wp_attachment_id">) =>
  item.wp_attachment_id != null && !isTrashed(item) && !isRemoteDeleted(item);

export const isTrashedAttachment = (item: Pick<MediaItem, "sync_status" | "wp_attachment_id">) =>
  item.wp_attachment_id != null && isTrashed(item);

const slashes = (text: string) => text.replace(/\\/g, "/");
const trimSlashes = (text: string) => text.replace(/^\/+|\/+$/g, "");

export function relativeMediaPath(
  item: Pick<MediaItem, "remote_path" | "local_path" | "filename">,
  site: Pick<Site, "local_root"> | null,
): string {
  const remote = trimSlashes(slashes(item.remote_path ?? ""));
  if (remote) return remote;
  const local = slashes(item.local_path ?? "");
  const root = site ? slashes(site.local_root).replace(/\/+$/, "") : "";
  if (local && root && (local === root || local.startsWith(`${root}/`))) {
    const below = local.slice(root.length).replace(/^\/+/, "");
    return trimSlashes(below.replace(/^Trash(\/|$)/, ""));
  }
  return item.filename;
}

export function displayPath(
  item: Pick<MediaItem, "remote_path" | "local_path" | "filename">,
  site: Pick<Site, "local_root"> | null,
): string {
  const relative = relativeMediaPath(item, site);
  if (relative) return relative;
  if (!item.local_path) return "Not mapped";
  return slashes(item.local_path).split("/").filter(Boolean).slice(-4).join("/");
}

