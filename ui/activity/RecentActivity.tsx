import type { SyncEvent } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSession } from "@/site/context";
import { eventPresentation, formatEventTime } from "./presentation";

const NO_EVENTS: readonly SyncEvent[] = [];

/** The first eight events of the loaded page, for the media details' "Activity" tab. */
export function RecentActivity() {
  const events = useSession((state) => state.site?.events.items ?? NO_EVENTS);
  if (events.length === 0) return <p className="text-sm text-muted-foreground">No activity yet.</p>;
  return (
    <ul className="grid gap-2" aria-label="Recent activity">
      {events.slice(0, 8).map((event) => {
        const presentation = eventPresentation(event);
        const ActionIcon = presentation.actionIcon;
        const SourceIcon = presentation.sourceIcon;
        return (
          <li key={event.id} className="flex gap-3 rounded-lg border p-2.5">
            <div className={cn("flex size-8 shrink-0 items-center justify-center rounded-md", presentation.symbolClass)}>
              <ActionIcon aria-hidden className="size-4" />
            </div>
            <div className="min-w-0">
              <div className="flex items-center gap-1.5 text-sm font-medium">
                {presentation.title}
                <SourceIcon aria-label={presentation.sourceLabel} className={cn("size-3.5", presentation.sideClass)} />
              </div>
              <div className="truncate text-xs text-muted-foreground">
                {event.message || formatEventTime(event.created_at)}
              </div>
            </div>
          </li>
        );
      })}
    </ul>
  );
}
