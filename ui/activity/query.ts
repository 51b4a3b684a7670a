// Changes of the activity log's search, filters and page: each reloads the
// active site's event page through the session.
import type { EventFilters } from "@/site/events";
import type { Session } from "@/site/session";
import { pagerTarget } from "./events";

/** Every change of the search or either filter reloads from page 1. */
export function changeEventFilters(session: Session, change: Partial<EventFilters>): void {
  session.setEventFilters({ ...session.store.getState().eventFilters, ...change });
  void session.reloadEvents(session.activeSiteId(), { resetPage: true }).catch(() => undefined);
}

/** "Previous" and "Next". */
export function stepEventPage(session: Session, step: -1 | 1): void {
  const site = session.store.getState().site;
  if (!site) return;
  const target = pagerTarget(site.events.page, site.events.totalPages, step);
  if (target === null) return;
  void session.reloadEvents(site.siteId, { page: target }).catch(() => undefined);
}
