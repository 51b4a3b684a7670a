import type { EventPage, EventRequest } from "@/lib/types";
import { runCommand } from "@/shell/commands";
import { useShellStore } from "@/shell/store";
import { defaultEventFilters, eventRequest, loadedEvents, pagerTarget, type EventFilters } from "./events";
import { useActivityStore } from "./store";

const activity = () => useActivityStore.getState();

export interface EventLoad {
  request: EventRequest;
  /** Shows the answer unless a newer request was sent or another site became active. */
  apply: (answer: EventPage) => void;
  /** Whether this is still the newest request. */
  isLatest: () => boolean;
}

/**
 * Starts one event request for `page` with the current filters. Fast typing
 * sends a request per keystroke and their answers can arrive out of order;
 * only the newest may be shown.
 */
export function startEventLoad(siteId: string, page: number): EventLoad {
  const ticket = activity().nextRequest();
  const isLatest = () => activity().latestRequest === ticket;
  return {
    request: eventRequest(siteId, page, activity().eventFilters),
    isLatest,
    apply: (answer) => {
      if (isLatest() && useShellStore.getState().activeSiteId === siteId) activity().setEvents(loadedEvents(answer));
    },
  };
}

/**
 * Reloads the event page quietly. A failure keeps what is shown (and the
 * page number that goes with it) and rejects, so the caller stops there.
 */
export async function reloadEvents(
  siteId: string,
  { resetPage = false, page }: { resetPage?: boolean; page?: number } = {},
): Promise<void> {
  if (!siteId) return;
  const shownPage = activity().events.page;
  const target = resetPage ? 1 : (page ?? shownPage);
  activity().setEventPage(target);
  const load = startEventLoad(siteId, target);
  try {
    load.apply(await runCommand("list_events", load.request, "Loading activity", { quiet: true }));
  } catch (error) {
    if (load.isLatest()) activity().setEventPage(shownPage);
    throw error;
  }
}

const activeSiteId = () => useShellStore.getState().activeSiteId;

/** Every change of the search or either filter reloads from page 1. */
export function changeEventFilters(change: Partial<EventFilters>): void {
  activity().setEventFilters({ ...activity().eventFilters, ...change });
  void reloadEvents(activeSiteId(), { resetPage: true }).catch(() => undefined);
}

export function clearEventFilters(): void {
  changeEventFilters(defaultEventFilters);
}

/** "Previous" and "Next". */
export function stepEventPage(step: -1 | 1): void {
  const { page, totalPages } = activity().events;
  const target = pagerTarget(page, totalPages, step);
  if (target === null) return;
  void reloadEvents(activeSiteId(), { page: target }).catch(() => undefined);
}
