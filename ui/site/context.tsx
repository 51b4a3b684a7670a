// How components reach the page's session, runs and command runner: one
// context the app provides with the instances it made at start.
import { createContext, useContext } from "react";
import { useStore } from "zustand";
import type { RunCommand } from "@/lib/run-command";
import type { Site } from "@/lib/types";
import type { Scheduler, SchedulerState } from "./scheduler";
import type { Session, SessionState } from "./session";
import type { SiteState } from "./site-state";

export interface Core {
  session: Session;
  runs: Scheduler;
  runCommand: RunCommand;
}

const CoreContext = createContext<Core | null>(null);

export const CoreProvider = CoreContext.Provider;

export function useCore(): Core {
  const core = useContext(CoreContext);
  if (!core) throw new Error("The page's core is not provided.");
  return core;
}

export function useSession<T>(selector: (state: SessionState) => T): T {
  return useStore(useCore().session.store, selector);
}

export function useRuns<T>(selector: (state: SchedulerState) => T): T {
  return useStore(useCore().runs.state, selector);
}

/** A value of the active site's state; `fallback` while no site is active. */
export function useSite<T>(selector: (state: SiteState) => T, fallback: T): T {
  return useSession((state) => (state.site ? selector(state.site) : fallback));
}

export const activeSiteOf = (state: Pick<SessionState, "sites" | "site">): Site | null =>
  state.site ? (state.sites.find((site) => site.id === state.site?.siteId) ?? null) : null;

export const useActiveSite = (): Site | null => useSession(activeSiteOf);

/** A job the user started runs. */
export const useBusy = (): boolean => useRuns((state) => state.job !== null);
