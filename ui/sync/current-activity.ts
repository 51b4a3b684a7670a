import {
  Activity,
  ArrowLeftRight,
  CloudUpload,
  Download,
  FilePlus,
  RefreshCw,
  Search,
  type LucideIcon,
} from "lucide-react";
import type { MediaItem } from "@/lib/types";
import type { ActivityKind } from "@/site/scheduler";

export interface CurrentActivity {
  title: string;
  buttonLabel: string;
  icon: LucideIcon;
  iconClass: string;
}

export type { ActivityKind };

const KINDS: Record<ActivityKind, { title?: string; buttonLabel: string; icon: LucideIcon; iconClass: string }> = {
  replace: { title: "Replacing file", buttonLabel: "Replacing", icon: ArrowLeftRight, iconClass: "text-blue-600" },
  upload: { title: "Uploading local changes", buttonLabel: "Uploading", icon: CloudUpload, iconClass: "text-lime-600" },
  download: { title: "Downloading remote media", buttonLabel: "Downloading", icon: Download, iconClass: "text-cyan-600" },
  scan: { title: "Scanning local folder", buttonLabel: "Scanning", icon: Search, iconClass: "text-lime-600" },
  refresh: { title: "Refreshing WordPress media", buttonLabel: "Refreshing", icon: RefreshCw, iconClass: "text-cyan-600" },
  add: { buttonLabel: "Adding", icon: FilePlus, iconClass: "text-lime-600" },
  work: { buttonLabel: "Working", icon: Activity, iconClass: "text-blue-600" },
};

/** What the header says is running; null when idle. */
export function currentActivity(busyLabel: string, kind: ActivityKind): CurrentActivity | null {
  if (busyLabel === "") return null;
  const found = KINDS[kind];
  return { title: found.title ?? busyLabel, buttonLabel: found.buttonLabel, icon: found.icon, iconClass: found.iconClass };
}

const counted = new WeakMap<readonly MediaItem[], number>();

/** Items whose two sides differ and that nobody accepted or trashed; counted once per list. */
export function differenceCount(items: readonly MediaItem[]): number {
  let count = counted.get(items);
  if (count === undefined) {
    count = 0;
    for (const item of items) {
      if (item.sync_status !== "synced" && item.sync_status !== "ignored" && item.sync_status !== "trashed") count += 1;
    }
    counted.set(items, count);
  }
  return count;
}
