import {
  ArrowLeftRight,
  CircleAlert,
  CircleCheck,
  Cloud,
  FileX,
  Monitor,
  RefreshCw,
  Trash2,
  TriangleAlert,
  type LucideIcon,
} from "lucide-react";
import { cn } from "@/lib/utils";
import { pendingStatuses } from "@/site/items";

interface Presentation {
  label: string;
  icon: LucideIcon;
  iconClass: string;
  badgeClass: string;
}

const PRESENTATION: Record<string, Presentation> = {
  synced: { label: "Synced", icon: CircleCheck, iconClass: "text-emerald-500", badgeClass: "border-emerald-200 bg-emerald-50 text-emerald-700" },
  pending_upload: { label: "Local only", icon: Monitor, iconClass: "text-lime-600", badgeClass: "border-lime-200 bg-lime-50 text-lime-700" },
  pending_download: { label: "Remote only", icon: Cloud, iconClass: "text-cyan-600", badgeClass: "border-cyan-200 bg-cyan-50 text-cyan-700" },
  pending_replace: { label: "Changed locally", icon: ArrowLeftRight, iconClass: "text-blue-600", badgeClass: "border-blue-200 bg-blue-50 text-blue-700" },
  pending_delete: { label: "Removed locally", icon: FileX, iconClass: "text-orange-500", badgeClass: "border-amber-200 bg-amber-50 text-amber-700" },
  deleted_on_remote: { label: "Deleted in WordPress", icon: CircleAlert, iconClass: "text-orange-500", badgeClass: "border-orange-200 bg-orange-50 text-orange-700" },
  trashed: { label: "Trashed", icon: Trash2, iconClass: "text-zinc-500", badgeClass: "border-zinc-200 bg-zinc-50 text-zinc-700" },
  conflict: { label: "Conflict", icon: TriangleAlert, iconClass: "text-orange-500", badgeClass: "border-amber-200 bg-amber-50 text-amber-700" },
  error: { label: "Error", icon: CircleAlert, iconClass: "text-red-500", badgeClass: "border-red-200 bg-red-50 text-red-700" },
  ignored: { label: "Accepted", icon: CircleCheck, iconClass: "text-emerald-600", badgeClass: "border-emerald-200 bg-emerald-50 text-emerald-700" },
};

/** Label, symbol and colours of a status; unknown values read as their words. */
export function statusPresentation(status: string): Presentation {
  return (
    PRESENTATION[status] ?? {
      label: status.replaceAll("_", " "),
      icon: RefreshCw,
      iconClass: "text-muted-foreground",
      badgeClass: "border-border bg-muted text-muted-foreground",
    }
  );
}

export const statusLabel = (status: string) => statusPresentation(status).label;

/**
 * The status symbol: shape and colour from the effective status, the label
 * (tooltip and accessible name) from the sync status.
 */
export function StatusIcon({
  syncStatus,
  effective,
  className,
  pulse = true,
}: {
  syncStatus: string;
  effective: string;
  className?: string;
  pulse?: boolean;
}) {
  const { icon: Icon, iconClass } = statusPresentation(effective);
  const label = statusLabel(syncStatus);
  const pending = (pendingStatuses as readonly string[]).includes(syncStatus);
  return (
    <span role="img" aria-label={label} title={label} className="inline-flex shrink-0">
      <Icon aria-hidden className={cn("size-3.5", iconClass, pulse && pending && "animate-status-breathe", className)} />
    </span>
  );
}
