import { Activity, Search, SlidersHorizontal, X } from "lucide-react";
import { useId, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import type { SyncEvent } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useBusy, useCore, useSession } from "@/site/context";
import { defaultEventFilters, emptyEvents, hasActiveFilter, type EventAction, type EventSource } from "@/site/events";
import { rangeText } from "./events";
import { eventPresentation, formatEventTime } from "./presentation";
import { changeEventFilters, stepEventPage } from "./query";

const SOURCES: [EventSource, string][] = [
  ["all", "All locations"],
  ["local", "Local app"],
  ["remote", "WordPress"],
  ["sync", "Sync action"],
];

const ACTIONS: [EventAction, string][] = [
  ["all", "All changes"],
  ["added", "Added"],
  ["uploaded", "Uploaded"],
  ["replaced", "Replaced"],
  ["trashed", "Trashed"],
  ["restored", "Restored"],
  ["deleted", "Deleted"],
];

/** "Recent Changes": the active site's activity log, a page at a time. */
export function ActivityView() {
  const { session } = useCore();
  const hasSite = useSession((state) => state.site !== null);
  const busy = useBusy();
  const events = useSession((state) => state.site?.events ?? emptyEvents);
  const filters = useSession((state) => state.eventFilters);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const filtered = hasActiveFilter(filters);
  const change = (next: Parameters<typeof changeEventFilters>[1]) => changeEventFilters(session, next);
  const titleId = useId();

  return (
    <div className="p-6">
      <Card>
        <CardHeader>
          <CardTitle>Recent Changes</CardTitle>
          <CardDescription>Media added, removed, restored, and uploaded.</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex items-center gap-2">
            <div className="relative w-full sm:max-w-72 lg:max-w-80">
              <Search className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                type="search"
                aria-label="Search changes"
                placeholder="Search changes..."
                className="pl-9"
                value={filters.query}
                disabled={!hasSite}
                onChange={(event) => change({ query: event.target.value })}
              />
            </div>
            <Popover open={filtersOpen} onOpenChange={setFiltersOpen}>
              <PopoverTrigger asChild>
                <Button
                  variant="outline"
                  size="icon-sm"
                  aria-label="Activity filters"
                  disabled={!hasSite}
                  className={cn(filtered && "border-blue-200 bg-blue-50 text-blue-700 hover:bg-blue-50 hover:text-blue-700")}
                >
                  <SlidersHorizontal />
                </Button>
              </PopoverTrigger>
              <PopoverContent align="start" className="w-80" aria-labelledby={titleId}>
                <div className="flex flex-col gap-4">
                  <div className="flex flex-col gap-1">
                    <h2 id={titleId} className="text-sm font-semibold">
                      Change filters
                    </h2>
                    <p className="text-sm text-muted-foreground">Filter by where the change happened and what changed.</p>
                  </div>
                  <div className="flex flex-col gap-2">
                    <Label htmlFor="activity-source-filter">Location</Label>
                    <Select
                      value={filters.source}
                      onValueChange={(source) => change({ source: source as EventSource })}
                    >
                      <SelectTrigger id="activity-source-filter">
                        <SelectValue placeholder="All locations" />
                      </SelectTrigger>
                      <SelectContent>
                        {SOURCES.map(([value, text]) => (
                          <SelectItem key={value} value={value}>
                            {text}
                          </SelectItem>
                        ))}
                      </SelectContent>
                    </Select>
                  </div>
                  <div className="flex flex-col gap-2">
                    <Label htmlFor="activity-action-filter">Change type</Label>
                    <Select
                      value={filters.action}
                      onValueChange={(action) => change({ action: action as EventAction })}
                    >
                      <SelectTrigger id="activity-action-filter">
                        <SelectValue placeholder="All changes" />
                      </SelectTrigger>
                      <SelectContent>
                        {ACTIONS.map(([value, text]) => (
                          <SelectItem key={value} value={value}>
                            {text}
                          </SelectItem>
                        ))}
                      </SelectContent>
                    </Select>
                  </div>
                  <Button variant="outline" size="sm" disabled={!filtered} onClick={() => change(defaultEventFilters)}>
                    <X />
                    Clear filters
                  </Button>
                </div>
              </PopoverContent>
            </Popover>
            <span className="ml-auto text-xs whitespace-nowrap text-muted-foreground" data-testid="activity-range">
              {rangeText(events.page, events.total)}
            </span>
          </div>

          {events.items.length === 0 ? (
            <div className="flex min-h-52 flex-col items-center justify-center gap-3 rounded-lg border border-dashed text-sm text-muted-foreground">
              <Activity className="size-8 text-muted-foreground/70" />
              {filtered ? "No changes match these filters" : "No activity yet"}
            </div>
          ) : (
            <ul className="flex flex-col gap-3" aria-label="Changes">
              {events.items.map((event) => (
                <EventRow key={event.id} event={event} />
              ))}
            </ul>
          )}

          {events.total > 0 ? (
            <nav className="flex items-center justify-between gap-4 border-t pt-4" aria-label="Activity pages">
              <span className="text-sm text-muted-foreground" data-testid="activity-page">
                Page {events.page} of {events.totalPages}
              </span>
              <div className="flex gap-2">
                <Button variant="outline" size="sm" disabled={events.page <= 1 || busy} onClick={() => stepEventPage(session, -1)}>
                  Previous
                </Button>
                <Button
                  variant="outline"
                  size="sm"
                  disabled={events.page >= events.totalPages || busy}
                  onClick={() => stepEventPage(session, 1)}
                >
                  Next
                </Button>
              </div>
            </nav>
          ) : null}
        </CardContent>
      </Card>
    </div>
  );
}

function EventRow({ event }: { event: SyncEvent }) {
  const shown = eventPresentation(event);
  const ActionIcon = shown.actionIcon;
  const SourceIcon = shown.sourceIcon;
  return (
    <li
      className="grid gap-3 rounded-lg border p-4 transition-colors hover:bg-muted/40 md:grid-cols-[40px_minmax(0,1fr)_auto] md:items-start"
      data-event-type={event.event_type}
    >
      <div className={cn("flex size-10 items-center justify-center rounded-lg", shown.symbolClass)}>
        <ActionIcon className="size-5" aria-hidden />
      </div>
      <div className="min-w-0">
        <div className="flex flex-wrap items-center gap-2">
          <span className="text-sm font-semibold">{shown.title}</span>
          <Badge variant="outline" className={cn("h-5 text-[11px]", shown.badgeClass)}>
            <SourceIcon aria-hidden />
            {shown.sourceLabel}
          </Badge>
        </div>
        <p className="mt-1 text-sm break-words text-muted-foreground">{event.message || "No details"}</p>
      </div>
      <time className="text-xs whitespace-nowrap text-muted-foreground md:text-right" dateTime={event.created_at}>
        {formatEventTime(event.created_at)}
      </time>
    </li>
  );
}
