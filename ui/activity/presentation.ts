import {
  Activity,
  ArchiveRestore,
  Cloud,
  CloudUpload,
  FilePlus2,
  FileX2,
  Monitor,
  Replace,
  Trash2,
  TriangleAlert,
  type LucideIcon,
} from "lucide-react";
import type { SyncEvent } from "@/lib/types";

export type EventSide = "local" | "remote" | "both";

export interface EventPresentation {
  title: string;
  actionIcon: LucideIcon;
  side: EventSide;
  sourceLabel: string;
  sourceIcon: LucideIcon;
  /** Background and colour of the box around the action symbol. */
  symbolClass: string;
  /** Border, background and text of the source badge. */
  badgeClass: string;
  /** Colour of the source symbol where it stands alone. */
  sideClass: string;
  failed: boolean;
}

const KNOWN: Record<string, { title: string; icon: LucideIcon; side: EventSide }> = {
  local_media_added: { title: "Added locally", icon: FilePlus2, side: "local" },
  local_replaced: { title: "Replaced locally", icon: Replace, side: "local" },
  local_media_removed: { title: "Removed locally", icon: FileX2, side: "local" },
  local_delete_detected: { title: "Local deletion detected", icon: FileX2, side: "local" },
  local_copy_deleted: { title: "Local copy deleted", icon: Trash2, side: "local" },
  remote_media_added: { title: "New in WordPress", icon: FilePlus2, side: "remote" },
  remote_replaced: { title: "Replaced in WordPress", icon: Replace, side: "remote" },
  remote_trashed: { title: "Moved to trash", icon: Trash2, side: "remote" },
  remote_trashed_detected: { title: "Trashed in WordPress", icon: Trash2, side: "remote" },
  remote_restored: { title: "Restored from trash", icon: ArchiveRestore, side: "remote" },
  remote_restored_detected: { title: "Restored in WordPress", icon: ArchiveRestore, side: "remote" },
  remote_permanently_deleted: { title: "Permanently deleted", icon: FileX2, side: "remote" },
  remote_permanent_delete_detected: { title: "Deleted in WordPress", icon: FileX2, side: "remote" },
  uploaded: { title: "Uploaded to WordPress", icon: CloudUpload, side: "both" },
};

const SIDES: Record<EventSide, { label: string; icon: LucideIcon; symbol: string; badge: string; colour: string }> = {
  local: {
    label: "Local",
    icon: Monitor,
    symbol: "bg-lime-50 text-lime-700",
    badge: "border-lime-200 bg-lime-50 text-lime-700",
    colour: "text-lime-600",
  },
  remote: {
    label: "WordPress",
    icon: Cloud,
    symbol: "bg-cyan-50 text-cyan-700",
    badge: "border-cyan-200 bg-cyan-50 text-cyan-700",
    colour: "text-cyan-600",
  },
  both: {
    label: "Sync",
    icon: CloudUpload,
    symbol: "bg-muted text-muted-foreground",
    badge: "border-blue-200 bg-blue-50 text-blue-700",
    colour: "text-blue-600",
  },
};

/** "metadata_updated" reads "Metadata Updated". */
export function typeWords(eventType: string): string {
  return eventType
    .split("_")
    .filter((part) => part !== "")
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(" ");
}

export function sourceLabel(side: EventSide): string {
  return SIDES[side].label;
}

export function eventPresentation(event: Pick<SyncEvent, "event_type" | "status">): EventPresentation {
  const known = KNOWN[event.event_type];
  const side = known?.side ?? "both";
  const { label, icon, symbol, badge, colour } = SIDES[side];
  const failed = event.status !== "success";
  const title = known?.title ?? typeWords(event.event_type);
  let symbolClass = event.event_type === "uploaded" ? "bg-blue-50 text-blue-700" : symbol;
  if (failed) symbolClass = "bg-red-50 text-red-700";
  return {
    title: failed ? `${title} failed` : title,
    actionIcon: failed ? TriangleAlert : (known?.icon ?? Activity),
    side,
    sourceLabel: label,
    sourceIcon: icon,
    symbolClass,
    badgeClass: badge,
    sideClass: colour,
    failed,
  };
}

/**
 * Abbreviated month, day, hour and two-digit minutes in the user's locale; a
 * text that is not a date is shown as it is.
 */
export function formatEventTime(createdAt: string, locale?: string, timeZone?: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return createdAt;
  return new Intl.DateTimeFormat(locale, {
    month: "short",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    timeZone,
  }).format(date);
}
