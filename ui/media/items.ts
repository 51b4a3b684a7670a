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

/** The status an accepted item had when it was accepted; otherwise its own. */
export function effectiveStatus(item: Pick<MediaItem, "sync_status" | "ignored_status">): string {
  if (isAccepted(item) && item.ignored_status) return item.ignored_status;
  return item.sync_status;
}

/** Counts for the sidebar badges and the footer, derived from the list. */
export function mediaCounts(items: readonly MediaItem[]): { active: number; trashed: number } {
  const trashed = items.filter(isTrashed).length;
  return { active: items.length - trashed, trashed };
}

const IMAGE_EXTENSIONS = new Set(["avif", "gif", "jpeg", "jpg", "png", "svg", "webp"]);

export function isImage(item: Pick<MediaItem, "mime_type" | "filename">): boolean {
  if (item.mime_type?.startsWith("image/")) return true;
  const dot = item.filename.lastIndexOf(".");
  return dot >= 0 && IMAGE_EXTENSIONS.has(item.filename.slice(dot + 1).toLowerCase());
}

/** Appends the version key so the webview loads a new copy whenever the content changes. */
export function withVersion(url: string, version: string | null | undefined): string {
  if (!version) return url;
  return `${url}${url.includes("?") ? "&" : "?"}orbisle_v=${encodeURIComponent(version)}`;
}

/** Turns an absolute local path into a URL the page may load; "" when it cannot. */
export type LocalFileUrl = (path: string) => string;

function remoteSource(item: MediaItem): string {
  if (!item.remote_url) return "";
  return withVersion(item.remote_url, item.remote_hash ?? item.updated_at);
}

export function mediaImageSrc(item: MediaItem, localFileUrl: LocalFileUrl): string {
  if (!isImage(item)) return "";
  if (item.remote_url && (item.sync_status === "pending_download" || !item.local_modified_at)) {
    return remoteSource(item);
  }
  if (item.local_path && item.local_modified_at) {
    const local = localFileUrl(item.local_path);
    if (local) return withVersion(local, item.local_hash ?? item.updated_at);
  }
  return remoteSource(item);
}

const REMOTE_THUMBNAIL_STATUSES: readonly string[] = ["synced", "pending_download", "trashed"];

export function mediaThumbnailSrc(item: MediaItem, localFileUrl: LocalFileUrl): string {
  if (!isImage(item)) return "";
  const remoteThumbnail =
    REMOTE_THUMBNAIL_STATUSES.includes(item.sync_status) ||
    (isAccepted(item) && item.ignored_status === "pending_download");
  if (item.thumbnail_url && remoteThumbnail) {
    return withVersion(item.thumbnail_url, item.remote_hash ?? item.updated_at);
  }
  return mediaImageSrc(item, localFileUrl);
}

/** Thumbnail sources of a whole list, by item id: computed once per list change. */
export function thumbnailMap(items: readonly MediaItem[], localFileUrl: LocalFileUrl): Map<string, string> {
  const sources = new Map<string, string>();
  for (const item of items) sources.set(item.id, mediaThumbnailSrc(item, localFileUrl));
  return sources;
}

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

const UNITS = ["B", "KB", "MB", "GB"] as const;

export function formatBytes(bytes: number | null | undefined): string {
  if (!bytes) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${unit === 0 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

export interface VisibilityFilter {
  view: "library" | "trash";
  statusFilter: string;
  searchText: string;
  site: Pick<Site, "local_root"> | null;
}

/** The items the grid shows, in list order. */
export function visibleItems(items: readonly MediaItem[], filter: VisibilityFilter): MediaItem[] {
  const query = filter.searchText.trim().toLowerCase();
  return items.filter((item) => {
    if (isTrashed(item) !== (filter.view === "trash")) return false;
    if (filter.statusFilter !== "all" && item.sync_status !== filter.statusFilter) return false;
    if (!query) return true;
    return (
      item.filename.toLowerCase().includes(query) ||
      relativeMediaPath(item, filter.site).toLowerCase().includes(query) ||
      (item.alt_text ?? "").toLowerCase().includes(query)
    );
  });
}
