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

export interface CurrentActivity {
  title: string;
  buttonLabel: string;
  icon: LucideIcon;
  iconClass: string;
}

const KINDS: ReadonlyArray<{ prefix: string; title?: string; buttonLabel: string; icon: LucideIcon; iconClass: string }> = [
  { prefix: "Replacing ", title: "Replacing file", buttonLabel: "Replacing", icon: ArrowLeftRight, iconClass: "text-blue-600" },
  { prefix: "Uploading local changes", title: "Uploading local changes", buttonLabel: "Uploading", icon: CloudUpload, iconClass: "text-lime-600" },
  { prefix: "Downloading remote-only media", title: "Downloading remote media", buttonLabel: "Downloading", icon: Download, iconClass: "text-cyan-600" },
  { prefix: "Scanning local folder", title: "Scanning local folder", buttonLabel: "Scanning", icon: Search, iconClass: "text-lime-600" },
  { prefix: "Refreshing WordPress media", title: "Refreshing WordPress media", buttonLabel: "Refreshing", icon: RefreshCw, iconClass: "text-cyan-600" },
  { prefix: "Adding ", buttonLabel: "Adding", icon: FilePlus, iconClass: "text-lime-600" },
];

/** What the header says is running, from the busy label; null when idle. */
export function currentActivity(busyLabel: string): CurrentActivity | null {
  if (busyLabel === "") return null;
  const kind = KINDS.find((candidate) => busyLabel.startsWith(candidate.prefix));
  if (!kind) return { title: busyLabel, buttonLabel: "Working", icon: Activity, iconClass: "text-blue-600" };
  return { title: kind.title ?? busyLabel, buttonLabel: kind.buttonLabel, icon: kind.icon, iconClass: kind.iconClass };
}

/** Items whose two sides differ and that nobody accepted or trashed. */
export function differenceCount(items: readonly MediaItem[]): number {
  return items.filter((item) => !["synced", "ignored", "trashed"].includes(item.sync_status)).length;
}
