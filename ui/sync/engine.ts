// The sync runs of the page: the four sync operations (quiet for the pulses,
// with progress for the user), the pulses that call them, and the handling
// of files removed from the sync folder. The engine knows the rest of the
// page only through SyncDeps, so it can be driven in tests without React.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { RunCommand } from "@/lib/run-command";
import { isActiveAttachment } from "@/media/items";
import type { AutoSyncMode, LocalDeleteBehavior, MediaItem } from "@/lib/types";
import type { ActivityKind } from "./current-activity";
import { progressEntry, ProgressRunError, ProgressRuns, runProgress, type ProgressItem } from "./progress";
import { PulseScheduler, pulseSteps, type PageState, type PulseKind } from "./pulse";
import { newlyRemoteDeleted, plural } from "./remote-deleted";
import { pruneDismissed, removalAction, removedItems, undismissed } from "./removals";

export interface Toasts {
  success(title: string, description?: string): void;
  warning(title: string, description?: string): void;
  error(title: string, description?: string): void;
}

/** What the engine reads and changes elsewhere in the page. */
export interface SyncDeps {
  runCommand: RunCommand;
  activeSiteId(): string;
  mediaItems(): MediaItem[];
  /** Replaces the list and reconciles the selection with it. */
  replaceMediaList(items: MediaItem[]): void;
  mergeItem(item: MediaItem): void;
  /** Reloads the event page quietly; never rejects. */
  reloadEvents(siteId: string): Promise<void>;
  /** The mode chosen in the settings form, saved or not. */
  syncMode(): AutoSyncMode;
  localDeleteBehavior(): LocalDeleteBehavior;
  busyLabel(): string;
  setBusy(label: string, kind: ActivityKind): void;
  /** The conversion dialog is open or a conversion waits for its answer. */
  conversionPending(): boolean;
  inTrashView(): boolean;
  selectMany(ids: string[]): void;
  reconcileWithVisible(): void;
  closeFiltersPopover(): void;
  toast: Toasts;
}

export interface SyncState {
  progressItems: ProgressItem[];
  /** The "Local files removed" dialog and the items it shows. */
  removalDialog: { open: boolean; itemIds: string[] };
  dismissedRemovals: string[];
  /** Set while the active site's sync folder cannot be found. */
  missingFolder: { siteId: string; path: string } | null;
}

const MISSING_FOLDER = /^The sync folder (.*) is missing\. Reconnect the drive or choose the folder again\.$/s;

/** The folder named by the backend's "sync folder is missing" refusal, or null for any other failure. */
export function missingFolderPath(message: string): string | null {
  return MISSING_FOLDER.exec(message)?.[1] ?? null;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class SyncEngine {
  readonly state: StoreApi<SyncState>;
  readonly progress: ProgressRuns;
  readonly pulses: PulseScheduler;
  /** An automatic removal run failed; it is tried again after the next successful refresh. */
  private autoHeld = false;
  /** Failures of automatic removal runs since the last success: only the first is reported. */
  private autoFailing = false;

  constructor(private readonly deps: SyncDeps) {
    this.state = createStore<SyncState>(() => ({
      progressItems: [],
      removalDialog: { open: false, itemIds: [] },
      dismissedRemovals: [],
      missingFolder: null,
    }));
    this.progress = new ProgressRuns({
      getItems: () => this.state.getState().progressItems,
      setItems: (progressItems) => this.state.setState({ progressItems }),
      setBusy: deps.setBusy,
      isBusy: () => deps.busyLabel() !== "",
      mergeItem: (item) => this.merge(item),
    });
    this.pulses = new PulseScheduler({
      pageState: () => this.pageState(),
      runPulse: (kind) => this.runPulse(kind),
    });
  }

  pageState(): PageState {
    return {
      activeSiteId: this.deps.activeSiteId(),
      busy: this.deps.busyLabel() !== "",
      conversionPending: this.deps.conversionPending(),
      removalDialogOpen: this.state.getState().removalDialog.open,
    };
  }

  dispose(): void {
    this.pulses.stop();
    this.progress.dispose();
  }

  /** Something the pulse guard or the progress clearing looks at may have changed. */
  pageChanged(): void {
    if (this.deps.busyLabel() === "") this.progress.onIdle();
    this.pulses.kick();
  }

  // --- the four sync operations -------------------------------------------

  async refresh(siteId: string, { quiet = false } = {}): Promise<void> {
    if (!siteId) return;
    if (!quiet) await this.userStart("Refreshing WordPress media", "refresh");
    const before = this.deps.mediaItems();
    const items = await this.call(siteId, () =>
      this.deps.runCommand("refresh_remote_media", { siteId }, "Refreshing WordPress media", { quiet, kind: "refresh" }),
    );
    if (!this.isActive(siteId)) return;
    this.deps.replaceMediaList(items);
    const deleted = newlyRemoteDeleted(before, items).length;
    if (deleted > 0) {
      this.deps.toast.warning(
        `${plural(deleted, "file")} deleted in WordPress`,
        "Review the local copies from the sync progress menu.",
      );
    }
    // The site answers again: removals that failed while it did not are retried.
    if (this.autoHeld) {
      this.autoHeld = false;
      this.mediaListChanged();
    }
    await this.deps.reloadEvents(siteId);
  }

  async scan(siteId: string, { quiet = false } = {}): Promise<void> {
    if (!siteId) return;
    if (!quiet) await this.userStart("Scanning local folder", "scan");
    const items = await this.call(siteId, () =>
      this.deps.runCommand("scan_local_folder", { siteId }, "Scanning local folder", { quiet, kind: "scan" }),
    );
    if (this.state.getState().missingFolder?.siteId === siteId) this.state.setState({ missingFolder: null });
    if (!this.isActive(siteId)) return;
    this.deps.replaceMediaList(items);
    await this.deps.reloadEvents(siteId);
  }

  async downloadPending(siteId: string, { quiet = false } = {}): Promise<void> {
    if (!siteId) return;
    if (quiet) {
      const items = await this.call(siteId, () =>
        this.deps.runCommand("download_pending", { siteId }, "Downloading remote-only media", { quiet: true }),
      );
      if (!this.isActive(siteId)) return;
      this.deps.replaceMediaList(items);
      await this.deps.reloadEvents(siteId);
      return;
    }
    this.deps.closeFiltersPopover();
    const entries = this.deps
      .mediaItems()
      .filter((item) => item.sync_status === "pending_download")
      .map((item) => progressEntry(item, "download"));
    await this.userRun(siteId, "Downloading remote-only media", "download", entries, "Download failed", "downloaded", (entry) => {
      const current = this.current(entry.id);
      if (current?.sync_status !== "pending_download") return Promise.resolve(null);
      return this.deps.runCommand("download_media", { siteId, mediaItemId: entry.id }, "Downloading media", {
        quiet: true,
      });
    });
  }

  async uploadPending(siteId: string, { quiet = false } = {}): Promise<void> {
    if (!siteId) return;
    if (quiet) {
      const items = await this.call(siteId, () =>
        this.deps.runCommand("upload_pending", { siteId }, "Uploading local changes", { quiet: true }),
      );
      if (!this.isActive(siteId)) return;
      this.deps.replaceMediaList(items);
      await this.deps.reloadEvents(siteId);
      return;
    }
    this.deps.closeFiltersPopover();
    const entries = this.deps
      .mediaItems()
      .filter((item) => item.sync_status === "pending_upload" || item.sync_status === "pending_replace")
      .map((item) => progressEntry(item, item.sync_status === "pending_replace" ? "replace" : "upload"));
    await this.userRun(siteId, "Uploading local changes", "upload", entries, "Upload failed", "uploaded", async (entry) => {
      // The record of the moment decides: a pulse may have sent it already.
      const current = this.current(entry.id);
      if (current?.sync_status === "pending_replace") {
        if (!current.local_path) throw new Error(`${current.filename} has no local file path.`);
        return this.deps.runCommand(
          "replace_remote",
          { siteId, mediaItemId: entry.id, replacementPath: current.local_path, allowConversion: true },
          "Replacing media",
          { quiet: true },
        );
      }
      if (current?.sync_status === "pending_upload") {
        return this.deps.runCommand("upload_media", { siteId, mediaItemId: entry.id }, "Uploading media", {
          quiet: true,
        });
      }
      return null;
    });
  }

  /**
   * Waits until no pulse runs, so that the user's run never sends what a
   * pulse is sending. The busy label, set first, keeps new pulses away.
   */
  waitForPulses(): Promise<void> {
    return this.pulses.whenIdle();
  }

  // --- pulses ---------------------------------------------------------------

  async runPulse(kind: PulseKind): Promise<void> {
    const siteId = this.deps.activeSiteId();
    for (const step of pulseSteps(kind, this.deps.syncMode())) {
      // Another site was chosen: its own pulses take over.
      if (!this.isActive(siteId)) return;
      if (step === "scan") await this.scan(siteId, { quiet: true });
      else if (step === "refresh") await this.refresh(siteId, { quiet: true });
      else if (step === "download") await this.downloadPending(siteId, { quiet: true });
      else await this.uploadPending(siteId, { quiet: true });
    }
  }

  // --- files removed from the sync folder -----------------------------------

  /** Call after every change of the media list. */
  mediaListChanged(): void {
    if (!this.deps.activeSiteId()) return;
    const items = this.deps.mediaItems();
    const removed = removedItems(items);
    const { dismissedRemovals, removalDialog } = this.state.getState();
    const kept = pruneDismissed(dismissedRemovals, items);
    if (kept.length !== dismissedRemovals.length) this.state.setState({ dismissedRemovals: kept });
    const waiting = undismissed(removed, kept);
    const action = removalAction({
      waiting: waiting.length,
      dialogOpen: removalDialog.open,
      busy: this.deps.busyLabel() !== "",
      behavior: this.deps.localDeleteBehavior(),
      autoHeld: this.autoHeld,
    });
    const ids = waiting.map((item) => item.id);
    if (action === "dialog") this.state.setState({ removalDialog: { open: true, itemIds: ids } });
    else if (action === "download_again") void this.downloadAgain(ids, { automatic: true });
    else if (action === "trash_remote") void this.moveToTrash(ids, { automatic: true });
  }

  /** The dialog's rows: the records of the items it was opened for that are still listed. */
  dialogItems(): MediaItem[] {
    const ids = new Set(this.state.getState().removalDialog.itemIds);
    return this.deps.mediaItems().filter((item) => ids.has(item.id));
  }

  /** "Not Now", and every other way of closing the dialog. */
  dismissRemovals(): void {
    const { dismissedRemovals, removalDialog } = this.state.getState();
    const dismissed = [...dismissedRemovals, ...removalDialog.itemIds.filter((id) => !dismissedRemovals.includes(id))];
    this.state.setState({ dismissedRemovals: dismissed, removalDialog: { open: false, itemIds: [] } });
    this.pulses.kick();
  }

  /** "Download Again": fetches the removed files back into the folder. */
  async downloadAgain(ids: string[], { automatic = false } = {}): Promise<void> {
    const siteId = this.deps.activeSiteId();
    const items = this.records(ids);
    this.closeDialog();
    if (!siteId || items.length === 0) return;
    await this.removalRun(
      automatic,
      `Downloading ${items.length} missing local file${items.length === 1 ? "" : "s"}`,
      items,
      (item) =>
        this.deps.runCommand("download_media", { siteId, mediaItemId: item.id }, `Downloading ${item.filename}`, {
          quiet: true,
        }),
      (done) => this.deps.selectMany(done),
      (count) => `${plural(count, "file")} downloaded again`,
      "Download failed",
      "downloaded",
    );
  }

  /** "Move to Trash": trashes the WordPress attachments of the removed files. */
  async moveToTrash(ids: string[], { automatic = false } = {}): Promise<void> {
    const siteId = this.deps.activeSiteId();
    const items = this.records(ids).filter(isActiveAttachment);
    this.closeDialog();
    if (!siteId || items.length === 0) return;
    await this.removalRun(
      automatic,
      `Moving ${items.length} deleted local file${items.length === 1 ? "" : "s"} to trash`,
      items,
      (item) =>
        this.deps.runCommand("delete_remote", { siteId, mediaItemId: item.id }, `Moving ${item.filename} to trash`, {
          quiet: true,
        }),
      (done) => (this.deps.inTrashView() ? this.deps.selectMany(done) : this.deps.reconcileWithVisible()),
      (count) => `${plural(count, "file")} moved to trash`,
      "Move to trash failed",
      "moved",
    );
  }

  // --- helpers --------------------------------------------------------------

  private async removalRun(
    automatic: boolean,
    label: string,
    items: MediaItem[],
    send: (item: MediaItem) => Promise<MediaItem>,
    select: (doneIds: string[]) => void,
    successTitle: (count: number) => string,
    failureTitle: string,
    verb: string,
  ): Promise<void> {
    const siteId = this.deps.activeSiteId();
    this.deps.setBusy(label, "work");
    const done: string[] = [];
    try {
      await this.waitForPulses();
      for (const item of items) {
        this.merge(await send(item));
        done.push(item.id);
      }
      this.autoFailing = false;
      if (!this.isActive(siteId)) return;
      select(done);
      this.deps.toast.success(successTitle(done.length));
      await this.deps.reloadEvents(siteId);
    } catch (error) {
      const message = messageOf(error);
      if (this.isActive(siteId) && done.length > 0) {
        select(done);
        await this.deps.reloadEvents(siteId);
      }
      // Offline, every scan would start the same failing run: wait for the
      // site to answer a refresh, and report a run of failures once.
      const report = !automatic || !this.autoFailing;
      if (automatic) {
        this.autoHeld = true;
        this.autoFailing = true;
      }
      if (report) {
        this.deps.toast.error(
          failureTitle,
          done.length > 0 ? `${plural(done.length, "file")} ${verb} before the error. ${message}` : message,
        );
      }
    } finally {
      this.deps.setBusy("", "work");
    }
  }

  private async userRun(
    siteId: string,
    title: string,
    kind: ActivityKind,
    entries: ProgressItem[],
    failureTitle: string,
    verb: string,
    work: (entry: ProgressItem) => Promise<MediaItem | null>,
  ): Promise<void> {
    try {
      await runProgress(this.progress, title, entries, work, { kind, before: () => this.waitForPulses() });
      await this.reloadList(siteId);
      await this.deps.reloadEvents(siteId);
    } catch (error) {
      const done = error instanceof ProgressRunError ? error.done : 0;
      await this.reloadList(siteId);
      if (done > 0) await this.deps.reloadEvents(siteId);
      const message = messageOf(error);
      this.deps.toast.error(
        failureTitle,
        done > 0 ? `${plural(done, "file")} ${verb} before the error. ${message}` : message,
      );
    }
  }

  private async reloadList(siteId: string): Promise<void> {
    try {
      const items = await this.deps.runCommand("list_media", { siteId }, "Loading media", { quiet: true });
      if (this.isActive(siteId)) this.deps.replaceMediaList(items);
    } catch {
      // The list stays as the run left it; the next pulse replaces it.
    }
  }

  /** A user-started operation: busy first, so no pulse starts, then wait for a running one. */
  private async userStart(label: string, kind: ActivityKind): Promise<void> {
    this.deps.closeFiltersPopover();
    this.deps.setBusy(label, kind);
    await this.waitForPulses();
  }

  /** Runs a command for `siteId`, noting whether the site's folder is missing. */
  private async call<T>(siteId: string, command: () => Promise<T>): Promise<T> {
    try {
      return await command();
    } catch (error) {
      const path = missingFolderPath(messageOf(error));
      if (path !== null) this.state.setState({ missingFolder: { siteId, path } });
      throw error;
    }
  }

  private merge(item: MediaItem): void {
    // A late answer for a site no longer shown is set aside.
    if (this.isActive(item.site_id)) this.deps.mergeItem(item);
  }

  private closeDialog(): void {
    if (this.state.getState().removalDialog.open) this.state.setState({ removalDialog: { open: false, itemIds: [] } });
    this.pulses.kick();
  }

  private current(id: string): MediaItem | undefined {
    return this.deps.mediaItems().find((item) => item.id === id);
  }

  private records(ids: string[]): MediaItem[] {
    const wanted = new Set(ids);
    return this.deps.mediaItems().filter((item) => wanted.has(item.id));
  }

  private isActive(siteId: string): boolean {
    return siteId !== "" && this.deps.activeSiteId() === siteId;
  }
}
