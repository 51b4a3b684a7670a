// The page of one window: every service the features use, made once at start
// and wired here. This is the one place that says what follows what across
// features; tests make their own page the same way.
import { createStore, type StoreApi } from "zustand/vanilla";
import type {
  DesktopNotification,
  DesktopStatus,
  DragDropEvent,
  NotificationAction,
  OpenDialogOptions,
  WindowState,
} from "@/lib/bridge";
import { createRunCommand, type RunCommandDeps } from "@/lib/run-command";
import { createMedia, type Toasts } from "@/media/operations";
import type { Core } from "@/site/context";
import { Scheduler } from "@/site/scheduler";
import { createSession } from "@/site/session";
import { differenceCount } from "@/sync/current-activity";
import { SyncEngine } from "@/sync/engine";
import { Notices } from "@/sync/notices";
import { desktopStatus, siteSyncState } from "@/sync/site-status";
import { createShellStore, type ShellState } from "./store";

/** What the page needs from the window and the widget set. */
export interface PageDeps {
  invoke: RunCommandDeps["invoke"];
  desktop: {
    openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
    pickFolder(title: string): Promise<string | null>;
    openPath(path: string): Promise<void>;
    revealPath(path: string): Promise<void>;
    openUrl(url: string): Promise<void>;
    localFileBase(): Promise<string | null>;
    onDragDrop(listener: (event: DragDropEvent) => void): () => void;
    windowState(): Promise<WindowState>;
    onWindowState(listener: (state: WindowState) => void): () => void;
    notify(notification: DesktopNotification): Promise<void>;
    withdrawNotification(tag: string): Promise<void>;
    onNotificationActivated(listener: (activation: { siteId: string; action: NotificationAction }) => void): () => void;
    setStatus(status: DesktopStatus): Promise<void>;
    onPause(listener: (paused: boolean) => void): () => void;
    quit(): Promise<void>;
  };
  toast: Toasts;
  confirm(question: string): boolean;
}

export type Page = ReturnType<typeof createPage>;

export function createPage(deps: PageDeps) {
  const { toast, desktop, confirm } = deps;
  // Made below; the hooks that name it run only once the page is in use.
  let engine: SyncEngine | null = null;
  const sync = () => engine as SyncEngine;
  /** Whether the window is on screen and has the focus; the window tells every change. */
  const windowState: StoreApi<WindowState> = createStore<WindowState>(() => ({ visible: true, focused: true }));

  const runCommand = createRunCommand({
    invoke: deps.invoke,
    showFailure: (message) => toast.error("Action failed", message),
    failed: (_command, args, failure) => session.noteFailure(args, failure),
  });
  // Who may start when: the user's jobs and every site's pulses.
  const runs = new Scheduler({
    activeSiteId: () => session.activeSiteId(),
    epoch: (siteId) => sync().epoch(siteId),
    dialogOpen: (siteId) => sync().dialogOpen(siteId),
    runPulse: (pulse) => sync().runPulse(pulse),
    // A job or pulse ended, or a hold was lifted.
    changed: () => sync().runsChanged(),
    pulseEnded: (siteId, kind, failure) => sync().pulseEnded(siteId, kind, failure),
  });
  const session = createSession(runCommand, {
    // Every change of a site's list (the active site's swap included): the
    // selection and metadata form follow inside the session; then the
    // handling of files removed from the sync folder.
    listChanged: (siteId) => sync().listChanged(siteId),
    // Settings loaded, saved or reset: the site's remote pulse period starts over.
    settingsApplied: (siteId) => sync().settingsApplied(siteId),
  });
  const siteName = (siteId: string) => session.store.getState().sites.find((site) => site.id === siteId)?.name ?? "Orbisle";
  const notices = new Notices({
    windowState: () => windowState.getState(),
    activeSiteId: () => session.activeSiteId(),
    siteName,
    toast,
    notify: (notification) => void desktop.notify(notification),
    withdraw: (tag) => void desktop.withdrawNotification(tag),
  });
  const media = createMedia({
    session,
    runs,
    runCommand,
    toast,
    desktop,
    confirm,
    sync: {
      refresh: (siteId) => sync().refresh(siteId),
      scan: (siteId) => sync().scan(siteId),
      downloadPending: (siteId) => sync().downloadPending(siteId),
      uploadPending: (siteId, within) => sync().uploadPending(siteId, within),
    },
  });
  engine = new SyncEngine({
    session,
    runs,
    runCommand,
    toast,
    notices,
    shown: () => windowState.getState().visible,
    activityShown: () => windowState.getState().visible && session.store.getState().view === "activity",
    // "Move to Trash" of removed files selects as the media action of that name does.
    selectAfterTrash: (siteId, doneIds) => media.selectAfterTrash(siteId, doneIds),
  });
  const shell: StoreApi<ShellState> = createShellStore();
  const core: Core = { session, runs, runCommand };
  let started = false;

  // Every connected site has its pulses.
  session.store.subscribe((state, previous) => {
    if (state.sites !== previous.sites) runs.setSites(state.sites.map((site) => site.id));
  });

  // The status icon says what the sites come to; told only when it changes.
  let status = "";
  const reportStatus = () => {
    const { sites } = session.store.getState();
    const runState = runs.state.getState();
    let differences = 0;
    const states = sites.map((site) => {
      const held = session.core(site.id);
      if (held) differences += differenceCount(held.items);
      return siteSyncState(site.id, held, runState);
    });
    const next = desktopStatus(states, differences, runState.paused);
    const text = JSON.stringify(next);
    if (text === status) return;
    status = text;
    void desktop.setStatus(next);
  };
  session.store.subscribe(reportStatus);
  runs.state.subscribe(reportStatus);

  return {
    core,
    runCommand,
    runs,
    session,
    media,
    engine,
    notices,
    shell,
    window: windowState,
    desktop,
    toast,
    confirm,
    reportStatus,
    /** True the first time only: start-up runs once per page. */
    claimStart(): boolean {
      if (started) return false;
      started = true;
      return true;
    },
    /** Stops the timers; for the page's end (the frame mounting again starts them anew). */
    dispose(): void {
      engine?.dispose();
      runs.dispose();
      notices.dispose();
    },
  };
}
