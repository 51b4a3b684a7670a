// The page of one window: every service the features use, made once at start
// and wired here. This is the one place that says what follows what across
// features; tests make their own page the same way.
import type { StoreApi } from "zustand/vanilla";
import type { DragDropEvent, OpenDialogOptions } from "@/lib/bridge";
import { createRunCommand, type RunCommandDeps } from "@/lib/run-command";
import { createMedia, type Toasts } from "@/media/operations";
import type { Core } from "@/site/context";
import { RunCoordinator } from "@/site/runs";
import { createSession } from "@/site/session";
import { SyncEngine } from "@/sync/engine";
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

  const runCommand = createRunCommand({
    invoke: deps.invoke,
    showFailure: (message) => toast.error("Action failed", message),
    failed: (_command, args, failure) => session.noteFailure(args, failure),
  });
  const runs = new RunCoordinator({
    // A job or pulse ended, or a hold was lifted.
    changed: () => sync().runsChanged(),
  });
  const session = createSession(runCommand, {
    // Every change of the active site's list (its swap included): the
    // selection and metadata form follow inside the session; then the
    // handling of files removed from the sync folder.
    listChanged: (siteId) => sync().listChanged(siteId),
    // Settings loaded, saved or reset: the remote pulse period starts over.
    settingsApplied: (siteId) => sync().settingsApplied(siteId),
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
    // "Move to Trash" of removed files selects as the media action of that name does.
    selectAfterTrash: (siteId, doneIds) => media.selectAfterTrash(siteId, doneIds),
  });
  const shell: StoreApi<ShellState> = createShellStore();
  const core: Core = { session, runs, runCommand };
  let started = false;

  return {
    core,
    runCommand,
    runs,
    session,
    media,
    engine,
    shell,
    desktop,
    toast,
    confirm,
    /** True the first time only: start-up runs once per page. */
    claimStart(): boolean {
      if (started) return false;
      started = true;
      return true;
    },
    /** Stops the timers; for the page's end. */
    dispose(): void {
      engine?.dispose();
      runs.dispose();
    },
  };
}
