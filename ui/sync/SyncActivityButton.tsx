import {
  ArrowLeftRight,
  CircleAlert,
  CircleCheck,
  Cloud,
  LoaderCircle,
  Monitor,
  RefreshCw,
  type LucideIcon,
} from "lucide-react";
import { useStore } from "zustand";
import { Button } from "@/components/ui/button";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { cn } from "@/lib/utils";
import { syncEngine } from "./controller";
import { currentActivity, type ActivityKind, type CurrentActivity } from "./current-activity";
import type { ProgressAction, ProgressItem } from "./progress";
import { plural } from "./remote-deleted";

export const SYNTHETIC_ENTRY_VALUE = 65;

const ACTION_LOOK: Record<Exclude<ProgressAction, "work">, { icon: LucideIcon; iconClass: string; bar: string }> = {
  download: { icon: Cloud, iconClass: "text-cyan-600", bar: "bg-cyan-500" },
  replace: { icon: ArrowLeftRight, iconClass: "text-blue-600", bar: "bg-blue-500" },
  upload: { icon: Monitor, iconClass: "text-lime-600", bar: "bg-lime-500" },
};

const DONE_TEXT: Record<ProgressAction, string> = {
  download: "Downloaded",
  replace: "Replaced",
  upload: "Uploaded",
  work: "Done",
};
const ACTIVE_TEXT: Record<ProgressAction, string> = {
  download: "Downloading",
  replace: "Replacing",
  upload: "Uploading",
  work: "Working",
};

export function entryStatusText(entry: Pick<ProgressItem, "status" | "action">): string {
  switch (entry.status) {
    case "pending":
      return "Waiting";
    case "error":
      return "Failed";
    case "done":
      return DONE_TEXT[entry.action];
    case "active":
      return ACTIVE_TEXT[entry.action];
  }
}

interface ShownEntry extends ProgressItem {
  icon: LucideIcon;
  iconClass: string;
  bar: string;
}

function shownEntries(items: ProgressItem[], activity: CurrentActivity | null, busyLabel: string): ShownEntry[] {
  if (items.length > 0) {
    return items.map((entry) => ({
      ...entry,
      ...(entry.action === "work"
        ? { icon: activity?.icon ?? RefreshCw, iconClass: activity?.iconClass ?? "text-blue-600", bar: "bg-blue-500" }
        : ACTION_LOOK[entry.action]),
    }));
  }
  if (!activity) return [];
  return [
    {
      id: "current",
      filename: busyLabel,
      action: "work",
      status: "active",
      value: SYNTHETIC_ENTRY_VALUE,
      icon: activity.icon,
      iconClass: activity.iconClass,
      bar: "bg-blue-500",
    },
  ];
}

/** The header's sync activity button and the popover listing what runs. */
export function SyncActivityButton({
  hasSite,
  busyLabel,
  busyKind,
  differences,
}: {
  hasSite: boolean;
  busyLabel: string;
  busyKind: ActivityKind;
  differences: number;
}) {
  const progressItems = useStore(syncEngine.state, (state) => state.progressItems);
  const activity = currentActivity(busyLabel, busyKind);
  const text = activity ? activity.buttonLabel : differences === 0 ? "Current" : plural(differences, "difference");
  const entries = shownEntries(progressItems, activity, busyLabel);
  const done = entries.filter((entry) => entry.status === "done").length;
  const subtitle =
    entries.length > 0
      ? `${done} / ${entries.length} complete`
      : differences > 0
        ? `${plural(differences, "difference")} in the media library`
        : "Nothing is running right now";

  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button
          variant="outline"
          size="sm"
          disabled={!hasSite}
          className={cn(
            differences > 0 && "border-blue-200 bg-blue-50 text-blue-700 hover:bg-blue-50/80 hover:text-blue-700",
          )}
        >
          {activity ? (
            <LoaderCircle className="animate-spin" />
          ) : differences === 0 ? (
            <CircleCheck className="text-emerald-500" />
          ) : (
            <RefreshCw />
          )}
          {text}
        </Button>
      </PopoverTrigger>
      <PopoverContent
        align="end"
        aria-label="Sync activity"
        className="flex max-h-[min(420px,calc(100vh-6rem))] w-[min(24rem,calc(100vw-2rem))] flex-col gap-3 overflow-y-auto"
      >
        <div className="flex items-center gap-3">
          <div className="flex size-9 shrink-0 items-center justify-center rounded-md border">
            {activity ? (
              <LoaderCircle className={cn("size-4 animate-spin", activity.iconClass)} />
            ) : (
              <CircleCheck className="size-4 text-emerald-500" />
            )}
          </div>
          <div className="min-w-0">
            <p className="truncate text-sm font-semibold">{activity ? activity.title : "No sync activity"}</p>
            <p className="text-xs text-muted-foreground" data-testid="sync-activity-subtitle">
              {subtitle}
            </p>
          </div>
        </div>
        {entries.length === 0 ? (
          <div className="flex min-h-24 flex-col items-center justify-center gap-2 rounded-md border border-dashed text-sm text-muted-foreground">
            <CircleCheck className="size-5 text-emerald-500" />
            No current sync work
          </div>
        ) : (
          <ul className="flex flex-col gap-2">
            {entries.map((entry) => (
              <ProgressRow key={entry.id} entry={entry} />
            ))}
          </ul>
        )}
      </PopoverContent>
    </Popover>
  );
}

function ProgressRow({ entry }: { entry: ShownEntry }) {
  const finished = entry.status === "done" || entry.status === "error";
  const Icon = entry.icon;
  const bar = entry.status === "done" ? "bg-emerald-500" : entry.status === "error" ? "bg-red-500" : entry.bar;
  return (
    <li className="flex flex-col gap-2 rounded-md border p-2.5" data-testid="sync-progress-entry">
      <div className="flex items-center gap-2">
        {entry.status === "active" ? (
          <LoaderCircle className={cn("size-4 shrink-0 animate-spin", entry.iconClass)} />
        ) : entry.status === "done" ? (
          <CircleCheck className="size-4 shrink-0 text-emerald-600" />
        ) : entry.status === "error" ? (
          <CircleAlert className="size-4 shrink-0 text-red-600" />
        ) : (
          <Icon className={cn("size-4 shrink-0 opacity-60", entry.iconClass)} />
        )}
        <span className="min-w-0 flex-1 truncate text-sm" title={entry.filename}>
          {entry.filename}
        </span>
        <span className="shrink-0 text-xs text-muted-foreground" data-testid="sync-progress-status">
          {entryStatusText(entry)}
        </span>
      </div>
      <div
        className="h-1.5 overflow-hidden rounded-full bg-muted"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={finished ? 100 : entry.value}
      >
        <div className={cn("h-full transition-[width]", bar)} style={{ width: `${finished ? 100 : entry.value}%` }} />
      </div>
    </li>
  );
}
