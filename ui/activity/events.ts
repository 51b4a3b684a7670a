import { EVENTS_PER_PAGE } from "@/site/events";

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
