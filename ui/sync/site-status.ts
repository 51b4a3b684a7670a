// What each site's sync comes to, in one word: the sidebar shows it for
// every site, and the status icon shows it over all of them.
import type { DesktopStatus } from "@/lib/bridge";
import type { SchedulerState } from "@/site/scheduler";
import type { SiteCore } from "@/site/site-state";
import { differenceCount } from "./current-activity";
import { plural } from "./remote-deleted";
import { removedItems, undismissed } from "./removals";

export type SiteSyncState =
  | { kind: "syncing" }
  | { kind: "error"; message: string }
  | { kind: "attention"; message: string }
  | { kind: "differences"; count: number }
  | { kind: "current" };

/** Removed files that wait for the user's answer, not for the setting's own handling. */
function awaitingAnswer(core: SiteCore): number {
  const waiting = undismissed(removedItems(core.items), core.dismissedRemovals);
  if (core.settingsForm.local_delete_behavior === "ask") return waiting.length;
  const refused = new Set(core.removalHold.refused);
  return waiting.filter((item) => refused.has(item.id)).length;
}

/**
 * One site's state, the first that holds: syncing (a pulse or the user's job
 * moves its files or lists it whole), error (its sync folder is missing or
 * its last pulse failed), needs attention (removed files wait for an
 * answer), differences, current. A site the page holds nothing of yet is
 * current until its first pulse says otherwise.
 */
export function siteSyncState(siteId: string, core: SiteCore | null, runs: Pick<SchedulerState, "job" | "pulse" | "sites">): SiteSyncState {
  const { job, pulse, sites } = runs;
  if ((pulse?.siteId === siteId && pulse.moving) || job?.siteId === siteId) return { kind: "syncing" };
  const failure = sites[siteId]?.failure;
  if (core?.missingFolder) return { kind: "error", message: core.missingFolder };
  if (failure) return { kind: "error", message: failure.message };
  if (!core) return { kind: "current" };
  const waiting = awaitingAnswer(core);
  if (waiting > 0) return { kind: "attention", message: `${plural(waiting, "removed file")} to answer for` };
  const count = differenceCount(core.items);
  return count > 0 ? { kind: "differences", count } : { kind: "current" };
}

/** The state in the few words the sidebar shows. */
export function syncStateText(state: SiteSyncState): string {
  switch (state.kind) {
    case "syncing":
      return "Syncing…";
    case "error":
      return "Error";
    case "attention":
      return "Needs attention";
    case "differences":
      return plural(state.count, "difference");
    case "current":
      return "Current";
  }
}

/** What the status icon says over every site: syncing, then attention (errors too), then the differences. */
export function desktopStatus(states: readonly SiteSyncState[], differences: number, paused: boolean): DesktopStatus {
  const state = states.some((entry) => entry.kind === "syncing")
    ? "syncing"
    : states.some((entry) => entry.kind === "error" || entry.kind === "attention")
      ? "attention"
      : differences > 0
        ? "differences"
        : "current";
  return { state, differences, paused };
}
