// The events query of the active site: the request the page sends for a
// page of the activity log, and the page as the page keeps it.
import type { EventPage, EventRequest } from "@/lib/types";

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
  items: EventPage["items"];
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
