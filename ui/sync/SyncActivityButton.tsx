import { useVirtualizer } from "@tanstack/react-virtual";
import {
  ArrowLeftRight,
  Pause,
  Play,
  CircleAlert,
  CircleCheck,
  Cloud,
  LoaderCircle,
  Monitor,
  RefreshCw,
  SkipForward,
  type LucideIcon,
} from "lucide-react";
import { memo, useRef } from "react";
import { Button } from "@/components/ui/button";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import type { MediaItem } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useActiveSite, useCore, useRuns, useSite } from "@/site/context";
import type { ProgressAction, ProgressItem } from "@/site/scheduler";
import { currentActivity, differenceCount, type CurrentActivity } from "./current-activity";
import { plural } from "./remote-deleted";

export const SYNTHETIC_ENTRY_VALUE = 65;
/** Height of one entry and the space below it; entries never wrap, so all are the same. */
const ENTRY_HEIGHT = 66;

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
    case "skipped":
      return "Skipped";
    case "done":
      return DONE_TEXT[entry.action];
    case "active":
      return ACTIVE_TEXT[entry.action];
  }
}

interface Look {
  icon: LucideIcon;
  iconClass: string;
  bar: string;
}

function lookOf(entry: ProgressItem, activity: CurrentActivity | null): Look {
  if (entry.action !== "work") return ACTION_LOOK[entry.action];
  return { icon: activity?.icon ?? RefreshCw, iconClass: activity?.iconClass ?? "text-blue-600", bar: "bg-blue-500" };
}

const NO_ITEMS: readonly MediaItem[] = [];

/** The header's sync activity button and the popover listing what runs. */
export function SyncActivityButton() {
  const hasSite = useActiveSite() !== null;
  const { runs } = useCore();
  const paused = useRuns((state) => state.paused);
  const job = useRuns((state) => state.job);
  const progress = useRuns((state) => state.progress);
  const differences = differenceCount(useSite((state) => state.items, NO_ITEMS));
  const activity = job ? currentActivity(job.label, job.activity) : null;
  const text = activity ? activity.buttonLabel : differences === 0 ? "Current" : plural(differences, "difference");
  const synthetic: ProgressItem | null =
    progress.length === 0 && job
      ? { id: "current", filename: job.label, action: "work", status: "active", value: SYNTHETIC_ENTRY_VALUE }
      : null;
  const entries = synthetic ? [synthetic] : progress;
  let done = 0;
  for (const entry of entries) if (entry.status === "done") done += 1;
  const subtitle =
    entries.length > 0
      ? `${done} / ${entries.length} complete`
      : differences > 0
        ? `${plural(differences, "difference")} in the media library`
        : paused
          ? "Automatic sync is paused"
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
        className="flex max-h-[min(420px,calc(100vh-6rem))] w-[min(24rem,calc(100vw-2rem))] flex-col gap-3"
      >
        <div className="flex shrink-0 items-center gap-3">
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
        {/* The same pause as the status icon's: it lasts until resumed or the program ends. */}
        <Button
          variant="outline"
          size="sm"
          className="shrink-0 self-start"
          onClick={() => runs.setPaused(!paused)}
        >
          {paused ? <Play /> : <Pause />}
          {paused ? "Resume automatic sync" : "Pause automatic sync"}
        </Button>
        {entries.length === 0 ? (
          <div className="flex min-h-24 flex-col items-center justify-center gap-2 rounded-md border border-dashed text-sm text-muted-foreground">
            <CircleCheck className="size-5 text-emerald-500" />
            No current sync work
          </div>
        ) : (
          <ProgressList entries={entries} activity={activity} />
        )}
      </PopoverContent>
    </Popover>
  );
}

/** The entries; only those in view (and a few around them) exist, so a run of any length costs the same to show. */
function ProgressList({ entries, activity }: { entries: readonly ProgressItem[]; activity: CurrentActivity | null }) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ENTRY_HEIGHT,
    overscan: 4,
    // Before the popover has a size, a first handful of rows.
    initialRect: { width: 0, height: ENTRY_HEIGHT * 6 },
  });
  return (
    <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto">
      <ul className="relative" style={{ height: virtualizer.getTotalSize() }} aria-label="Sync progress">
        {virtualizer.getVirtualItems().map((row) => {
          const entry = entries[row.index] as ProgressItem;
          return <ProgressRow key={entry.id} entry={entry} look={lookOf(entry, activity)} start={row.start} />;
        })}
      </ul>
    </div>
  );
}

// An entry draws again only when its record or its place changes.
const ProgressRow = memo(function ProgressRow({ entry, look, start }: { entry: ProgressItem; look: Look; start: number }) {
  const finished = entry.status === "done" || entry.status === "error" || entry.status === "skipped";
  const Icon = look.icon;
  const bar =
    entry.status === "done"
      ? "bg-emerald-500"
      : entry.status === "error"
        ? "bg-red-500"
        : entry.status === "skipped"
          ? "bg-muted-foreground/40"
          : look.bar;
  const value = finished ? 100 : entry.value;
  return (
    <li
      className="absolute inset-x-0 top-0 flex h-[58px] flex-col gap-2 rounded-md border p-2.5"
      style={{ transform: `translateY(${start}px)` }}
      data-testid="sync-progress-entry"
    >
      <div className="flex items-center gap-2">
        {entry.status === "active" ? (
          <LoaderCircle className={cn("size-4 shrink-0 animate-spin", look.iconClass)} />
        ) : entry.status === "done" ? (
          <CircleCheck className="size-4 shrink-0 text-emerald-600" />
        ) : entry.status === "error" ? (
          <CircleAlert className="size-4 shrink-0 text-red-600" />
        ) : entry.status === "skipped" ? (
          <SkipForward className="size-4 shrink-0 text-muted-foreground" />
        ) : (
          <Icon className={cn("size-4 shrink-0 opacity-60", look.iconClass)} />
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
        aria-label={entry.filename}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={value}
        aria-valuetext={`${entryStatusText(entry)}, ${value}%`}
      >
        <div className={cn("h-full transition-[width]", bar)} style={{ width: `${value}%` }} />
      </div>
    </li>
  );
});
