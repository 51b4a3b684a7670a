// The page's one sync engine, wired to the feature stores, and the hook that
// runs its pulses for as long as the App is mounted.

import { useEffect } from "react";
import { toast } from "sonner";
import { reloadEvents } from "@/activity/load";
import { visibleItems } from "@/media/items";
import { useMediaStore } from "@/media/store";
import { DEFAULT_REFRESH_SECONDS } from "@/settings/site-settings";
import { useSettingsStore } from "@/settings/store";
import { runCommand } from "@/shell/commands";
import { activeSiteOf, useShellStore } from "@/shell/store";
import { SyncEngine } from "./engine";
import { useSyncStore } from "./store";

function visibleIds(): string[] {
  const { mediaItems, statusFilter, searchText } = useMediaStore.getState();
  const shell = useShellStore.getState();
  const view = shell.currentView === "trash" ? "trash" : "library";
  return visibleItems(mediaItems, { view, statusFilter, searchText, site: activeSiteOf(shell) }).map((item) => item.id);
}

const remotePeriodMs = () =>
  (useSettingsStore.getState().savedSettings?.remote_refresh_interval_seconds ?? DEFAULT_REFRESH_SECONDS) * 1000;

export const syncEngine = new SyncEngine({
  runCommand,
  activeSiteId: () => useShellStore.getState().activeSiteId,
  mediaItems: () => useMediaStore.getState().mediaItems,
  replaceMediaList: (items) => useMediaStore.getState().replaceList(items),
  mergeItem: (item) => useMediaStore.getState().mergeItem(item),
  reloadEvents: (siteId) => reloadEvents(siteId).catch(() => undefined),
  syncMode: () => useSettingsStore.getState().settingsForm.auto_sync_mode,
  localDeleteBehavior: () => useSettingsStore.getState().settingsForm.local_delete_behavior,
  busyLabel: () => useSyncStore.getState().busyLabel,
  setBusy: (label, kind) => useSyncStore.getState().setBusy(label, kind),
  conversionPending: () => useSyncStore.getState().conversionPending,
  inTrashView: () => useShellStore.getState().currentView === "trash",
  selectMany: (ids) => useMediaStore.getState().selectMany(ids),
  reconcileWithVisible: () => useMediaStore.getState().reconcileWithVisible(visibleIds()),
  // The "View and filters" popover closes itself when one of its actions runs.
  closeFiltersPopover: () => undefined,
  toast: {
    success: (title, description) => toast.success(title, { description }),
    warning: (title, description) => toast.warning(title, { description }),
    error: (title, description) => toast.error(title, { description }),
  },
});

/** One local pulse now, as after every site choice. */
export function requestLocalPulse(): void {
  syncEngine.pulses.tick("local");
}

/**
 * Runs the pulses while the App is mounted. The timers start at once, not
 * after the first data load: a failed load must not leave the session
 * without sync, and the guard skips ticks until a site is active.
 */
export function useSyncPulses(): void {
  useEffect(() => {
    syncEngine.pulses.start(remotePeriodMs());
    const unsubscribe = [
      useSettingsStore.subscribe((state, previous) => {
        if (state.savedSettings !== previous.savedSettings) syncEngine.pulses.restartRemote(remotePeriodMs());
      }),
      useMediaStore.subscribe((state, previous) => {
        if (state.mediaItems !== previous.mediaItems) syncEngine.mediaListChanged();
      }),
      useSyncStore.subscribe((state, previous) => {
        if (state.busyLabel !== previous.busyLabel || state.conversionPending !== previous.conversionPending) {
          syncEngine.pageChanged();
        }
      }),
      useShellStore.subscribe((state, previous) => {
        if (state.activeSiteId !== previous.activeSiteId) syncEngine.pageChanged();
      }),
    ];
    return () => {
      for (const stop of unsubscribe) stop();
      syncEngine.dispose();
    };
  }, []);
}
