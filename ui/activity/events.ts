import type { EventPage, EventRequest, SyncEvent } from "@/lib/types";

export const EVENTS_PER_PAGE = 25;

export type EventSource = "all" | "local" | "remote" | "sync";
export type EventAction = "all" | "added" | "uploaded" | "replaced" | "trashed" | "restored" | "deleted";

export interface EventFilters {
  query: string;
  source: EventSource;
  action: EventAction;
}

export const defaultEventFilters: EventFilters = { query: "", source: "all", action: "all" };

/** The loaded page of the activity log as the page keeps it. */
export interface LoadedEvents {
  items: SyncEvent[];
  page: number;
  total: number;
  totalPages: number;
}

export const emptyEvents: LoadedEvents = { items: [], page: 1, total: 0, totalPages: 1 };

export function eventRequest(siteId: string, page: number, filters: EventFilters): EventRequest {
  return {
    siteId,
    page,
    perPage: EVENTS_PER_PAGE,
    query: filters.query.trim(),
    source: filters.source,
    action: filters.action,
  };
}

export function loadedEvents(answer: EventPage): LoadedEvents {
  return { items: answer.items, page: answer.page, total: answer.total, totalPages: answer.total_pages };
}

/** Search text with content, or either filter narrowed. */
export function hasActiveFilter(filters: EventFilters): boolean {
  return filters.query.trim() !== "" || filters.source !== "all" || filters.action !== "all";
}

/** "No changes", or the span of events on this page and the total. */
export function rangeText(page: number, total: number): string {
  if (total === 0) return "No changes";
  const first = (page - 1) * EVENTS_PER_PAGE + 1;
  const last = Math.min(page * EVENTS_PER_PAGE, total);
  return `${first}-${last} of ${total}`;
}

/**
 * The page one step away from `page`, held within 1 and `totalPages`; null
 * when that is the page already shown, so nothing needs loading.
 */
export function pagerTarget(page: number, totalPages: number, step: -1 | 1): number | null {
  const target = Math.min(Math.max(page + step, 1), Math.max(totalPages, 1));
  return target === page ? null : target;
}
