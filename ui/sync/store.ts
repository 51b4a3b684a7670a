import { create } from "zustand";
import type { ActivityKind } from "./current-activity";

export interface SyncState {
  /** The operation the user started and that still runs; empty when idle. */
  busyLabel: string;
  /** What kind of work `busyLabel` names, for the activity indicator. */
  busyKind: ActivityKind;
  setBusy: (label: string, kind: ActivityKind) => void;
}

export const initialSyncState = { busyLabel: "", busyKind: "work" as ActivityKind };

export const useSyncStore = create<SyncState>()((set) => ({
  ...initialSyncState,
  setBusy: (busyLabel, busyKind) => set({ busyLabel, busyKind: busyLabel === "" ? "work" : busyKind }),
}));

export const isBusy = (state: Pick<SyncState, "busyLabel">) => state.busyLabel !== "";
