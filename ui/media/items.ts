import type { MediaItem, Site } from "@/lib/types";
import { isAccepted, isTrashed, relativeMediaPath } from "@/site/items";

/** The status an accepted item had when it was accepted; otherwise its own. */
export function effectiveStatus(item: Pick<MediaItem, "sync_status" | "ignored_status">): string {
  if (isAccepted(item) && item.ignored_status) return item.ignored_status;
  return item.sync_status;
}

const counted = new WeakMap<readonly MediaItem[], { active: number; trashed: number }>();

/** Counts for the sidebar badges and the footer, derived from the list once per list. */
export function mediaCounts(items: readonly MediaItem[]): { active: number; trashed: number } {
  let counts = counted.get(items);
  if (!counts) {
    let trashed = 0;
    for (const item of items) if (isTrashed(item)) trashed += 1;
    counts = { active: items.length - trashed, trashed };
    counted.set(items, counts);
  }
  return counts;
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

/**
 * Thumbnail sources, computed once per record: a list that is replaced by an
 * unchanged one keeps its records (site/site-state.ts), and with them their
 * sources. A new base for local files starts over.
 */
export class Thumbnails {
  private sources = new WeakMap<MediaItem, string>();
  private localFileUrl: LocalFileUrl = () => "";

  setLocalFileUrl(localFileUrl: LocalFileUrl): void {
    this.localFileUrl = localFileUrl;
    this.sources = new WeakMap();
  }

  of(item: MediaItem): string {
    let source = this.sources.get(item);
    if (source === undefined) {
      source = mediaThumbnailSrc(item, this.localFileUrl);
      this.sources.set(item, source);
    }
    return source;
  }
}

/** Each distinct status among `items` in order of first occurrence, with its count and first item. */
export function statusGroups(items: readonly MediaItem[]): Array<{ status: string; count: number; first: MediaItem }> {
  const groups = new Map<string, { status: string; count: number; first: MediaItem }>();
  for (const item of items) {
    const group = groups.get(item.sync_status);
    if (group) group.count += 1;
    else groups.set(item.sync_status, { status: item.sync_status, count: 1, first: item });
  }
  return [...groups.values()];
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
export function visibleItems(items: readonly MediaItem[], filter: VisibilityFilter): readonly MediaItem[] {
  if (filter.statusFilter === "all" && filter.searchText.trim() === "") {
    // The common case needs no path per item, and with nothing in the trash
    // the library shows the list itself rather than a copy beside it.
    const trash = filter.view === "trash";
    const trashed = mediaCounts(items).trashed;
    if (trashed === 0) return trash ? [] : items;
    if (trash && trashed === items.length) return items;
    return items.filter((item) => isTrashed(item) === trash);
  }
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

/**
 * The visible items of the last inputs asked for, computed again only when
 * one of them changes: the grid, the action surfaces and the handlers all
 * read the same array for the same list.
 */
export function visibleItemsMemo(): (items: readonly MediaItem[], filter: VisibilityFilter) => readonly MediaItem[] {
  let last: { items: readonly MediaItem[]; filter: VisibilityFilter; result: readonly MediaItem[] } | null = null;
  return (items, filter) => {
    if (
      last &&
      last.items === items &&
      last.filter.view === filter.view &&
      last.filter.statusFilter === filter.statusFilter &&
      last.filter.searchText === filter.searchText &&
      last.filter.site?.local_root === filter.site?.local_root
    ) {
      return last.result;
    }
    last = { items, filter, result: visibleItems(items, filter) };
    return last.result;
  };
}
