import { create } from "zustand";
import type { ActivityKind } from "./current-activity";

export interface SyncState {
  /** The operation the user started and that still runs; empty when idle. */
  busyLabel: string;
  /** What kind of work `busyLabel` names, for the activity indicator. */
  busyKind: ActivityKind;
  /**
   * The conversion dialog is open or a conversion waits for the user's
   * answer: no pulse starts meanwhile. Set by the replacement flow.
   */
  conversionPending: boolean;
  setBusy: (label: string, kind: ActivityKind) => void;
  setConversionPending: (pending: boolean) => void;
}

export const initialSyncState = { busyLabel: "", busyKind: "work" as ActivityKind, conversionPending: false };

export const useSyncStore = create<SyncState>()((set) => ({
  ...initialSyncState,
  setBusy: (busyLabel, busyKind) => set({ busyLabel, busyKind: busyLabel === "" ? "work" : busyKind }),
  setConversionPending: (conversionPending) => set({ conversionPending }),
}));

export const isBusy = (state: Pick<SyncState, "busyLabel">) => state.busyLabel !== "";
