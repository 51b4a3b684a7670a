// The sync runs of the page: the four sync operations (quiet in the pulses,
// with progress for the user), the pulses that call them, and the handling
// of files removed from the sync folder. Every answer is applied to the site
// it was asked for through the session, which sets aside answers for a site
// that is no longer active. The engine knows the rest of the page only
// through SyncDeps, so it can be driven in tests without React.

import type { RunCommand } from "@/lib/run-command";
import type { MediaItem } from "@/lib/types";
import { isActiveAttachment } from "@/site/items";
import type { ActivityKind, JobHandle, ProgressItem, RunCoordinator } from "@/site/runs";
import { selectMany } from "@/site/selection";
import type { Session } from "@/site/session";
import { remotePeriodMs } from "@/site/settings";
import type { RemovalHold } from "@/site/site-state";
import { progressEntry, ProgressRunError, runProgress } from "./progress";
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
  session: Session;
  runs: RunCoordinator;
  runCommand: RunCommand;
  toast: Toasts;
  /** "Move to Trash" of removed files is done: in the trash view select them, otherwise keep the selection to what is visible. */
  selectAfterTrash(siteId: string, doneIds: readonly string[]): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class SyncEngine {
  readonly pulses: PulseScheduler;

  constructor(private readonly deps: SyncDeps) {
    this.pulses = new PulseScheduler({
      pageState: () => this.pageState(),
      runPulse: (kind) => this.runPulse(kind),
    });
  }

  pageState(): PageState {
    const site = this.deps.session.store.getState().site;
    const { job, holds } = this.deps.runs.state.getState();
    return {
      activeSiteId: site?.siteId ?? "",
      busy: job !== null,
      held: holds.length > 0,
      removalDialogOpen: site?.removalDialog.open ?? false,
    };
  }

  /** Starts the two timers with the remote period now in force. */
  start(): void {
    this.pulses.start(remotePeriodMs(this.deps.session.store.getState().site?.savedSettings));
  }

  dispose(): void {
    this.pulses.stop();
  }

  /** Settings were applied to the active site (or no site remains): the remote period starts over. */
  settingsApplied(siteId: string): void {
    this.pulses.restartRemote(remotePeriodMs(this.deps.session.active(siteId)?.savedSettings));
  }

  /**
   * A job or pulse ended, or a hold was lifted: a removal that found the page
   * busy is taken up now, and a waiting tick may run.
   */
  runsChanged(): void {
    const siteId = this.deps.session.activeSiteId();
    if (siteId && !this.deps.runs.busy()) this.listChanged(siteId);
    this.pulses.kick();
  }

  /** One local pulse as soon as it may run, as after every site choice. */
  requestLocalPulse(): void {
    this.pulses.request("local");
  }

  // --- the four sync operations, run by the user ---------------------------------

  /** "Refresh WordPress"; warns about items newly deleted there. */
  async refresh(siteId: string): Promise<void> {
    const ran = await this.deps.runs.user(siteId, "Refreshing WordPress media", "refresh", async () => {
      await this.refreshList(siteId, { quiet: false });
      return true;
    });
    if (ran) await this.deps.session.reloadEvents(siteId);
  }

  /** "Scan local folder". */
  async scan(siteId: string): Promise<void> {
    const ran = await this.deps.runs.user(siteId, "Scanning local folder", "scan", async () => {
      await this.scanList(siteId, { quiet: false });
      return true;
    });
    if (ran) await this.deps.session.reloadEvents(siteId);
  }

  /** "Download remote-only": one download per remote-only item, with progress; reports its own failure. */
  downloadPending(siteId: string): Promise<void> {
    const { runCommand } = this.deps;
    return this.progressRun(
      siteId,
      "Downloading remote-only media",
      "download",
      (items) => items.filter((item) => item.sync_status === "pending_download").map((item) => progressEntry(item, "download")),
      "Download failed",
      "downloaded",
      async (entry) => {
        // The record of the moment decides: a pulse may have fetched it already.
        if (this.current(siteId, entry.id)?.sync_status !== "pending_download") return null;
        return runCommand("download_media", { siteId, mediaItemId: entry.id }, { quiet: true });
      },
    );
  }

  /**
   * "Upload local changes"; reports its own failure. After an import in push
   * modes it runs `within` the import's job, so the page stays busy between them.
   */
  uploadPending(siteId: string, within?: JobHandle): Promise<void> {
    const { runCommand } = this.deps;
    return this.progressRun(
      siteId,
      "Uploading local changes",
      "upload",
      (items) =>
        items
          .filter((item) => item.sync_status === "pending_upload" || item.sync_status === "pending_replace")
          .map((item) => progressEntry(item, item.sync_status === "pending_replace" ? "replace" : "upload")),
      "Upload failed",
      "uploaded",
      async (entry) => {
        // The record of the moment decides: a pulse may have sent it already.
        const current = this.current(siteId, entry.id);
        if (current?.sync_status === "pending_replace") {
          if (!current.local_path) throw new Error(`${current.filename} has no local file path.`);
          return runCommand(
            "replace_remote",
            { siteId, mediaItemId: entry.id, replacementPath: current.local_path, allowConversion: true },
            { quiet: true },
          );
        }
        if (current?.sync_status === "pending_upload") {
          return runCommand("upload_media", { siteId, mediaItemId: entry.id }, { quiet: true });
        }
        return null;
      },
      within,
    );
  }

  /**
   * The WordPress refresh inside a job or pulse that already runs: the answer
   * is applied to the site's list, and the items that became remote-deleted
   * since that same list are reported.
   */
  async refreshList(siteId: string, { quiet }: { quiet: boolean }): Promise<void> {
    const { session, toast } = this.deps;
    const before = await session.runList("refresh_remote_media", siteId, { quiet });
    if (!before) return;
    const after = session.active(siteId)?.items ?? before;
    const deleted = after === before ? 0 : newlyRemoteDeleted(before, after).length;
    if (deleted > 0) {
      toast.warning(`${plural(deleted, "file")} deleted in WordPress`, "Review the local copies from the sync progress menu.");
    }
    // The site answers again: removals that failed while it did not are retried.
    if (session.active(siteId)?.removalHold.held) {
      this.setHold(siteId, { held: false });
      this.listChanged(siteId);
    }
  }

  private async scanList(siteId: string, { quiet }: { quiet: boolean }): Promise<void> {
    const { session } = this.deps;
    await session.runList("scan_local_folder", siteId, { quiet });
    session.folderFound(siteId);
  }

  // --- pulses ---------------------------------------------------------------

  /** One pulse for the active site, with the mode its settings form holds when the pulse starts. */
  async runPulse(kind: PulseKind): Promise<void> {
    const { session, runs } = this.deps;
    const site = session.store.getState().site;
    if (!site) return;
    const siteId = site.siteId;
    const steps = pulseSteps(kind, site.settingsForm.auto_sync_mode);
    const pulse = runs.beginPulse(kind, siteId);
    if (!pulse) return;
    try {
      for (const step of steps) {
        // Another site was chosen: its own pulses take over.
        if (session.activeSiteId() !== siteId) return;
        if (step === "scan") await this.scanList(siteId, { quiet: true });
        else if (step === "refresh") await this.refreshList(siteId, { quiet: true });
        else {
          await session.runList(step === "download" ? "download_pending" : "upload_pending", siteId, { quiet: true });
        }
        await session.reloadEvents(siteId);
      }
    } finally {
      pulse.end();
    }
  }

  // --- files removed from the sync folder -----------------------------------

  /** After every change of the site's media list (the app calls it). */
  listChanged(siteId: string): void {
    const { session, runs } = this.deps;
    const state = session.active(siteId);
    if (!state) return;
    const removed = removedItems(state.items);
    const kept = pruneDismissed(state.dismissedRemovals, removed);
    if (kept !== state.dismissedRemovals) session.update(siteId, (current) => ({ ...current, dismissedRemovals: kept }));
    const waiting = undismissed(removed, kept);
    const action = removalAction({
      waiting: waiting.length,
      dialogOpen: state.removalDialog.open,
      busy: runs.busy(),
      behavior: state.settingsForm.local_delete_behavior,
      autoHeld: state.removalHold.held,
    });
    const ids = waiting.map((item) => item.id);
    if (action === "dialog") session.update(siteId, (current) => ({ ...current, removalDialog: { open: true, itemIds: ids } }));
    else if (action === "download_again") void this.downloadAgain(siteId, ids, { automatic: true });
    else if (action === "trash_remote") void this.moveToTrash(siteId, ids, { automatic: true });
  }

  /** "Not Now", and every other way of closing the dialog. */
  dismissRemovals(siteId: string): void {
    this.deps.session.update(siteId, (state) => {
      const dismissed = new Set(state.dismissedRemovals);
      return {
        ...state,
        dismissedRemovals: [...state.dismissedRemovals, ...state.removalDialog.itemIds.filter((id) => !dismissed.has(id))],
        removalDialog: { open: false, itemIds: [] },
      };
    });
    this.pulses.kick();
  }

  /** "Download Again": fetches the removed files back into the folder. */
  async downloadAgain(siteId: string, ids: readonly string[], { automatic = false } = {}): Promise<void> {
    const { session, runCommand } = this.deps;
    const state = session.active(siteId);
    if (!state) return;
    const items = records(state.items, ids);
    await this.removalRun(siteId, {
      automatic,
      label: `Downloading ${plural(items.length, "missing local file")}`,
      items,
      send: (item) => runCommand("download_media", { siteId, mediaItemId: item.id }, { quiet: true }),
      select: (done) => {
        const listed = new Set(session.active(siteId)?.items.map((item) => item.id));
        session.setSelection(siteId, selectMany(done, listed), { byResult: true });
      },
      successTitle: (count) => `${plural(count, "file")} downloaded again`,
      failureTitle: "Download failed",
      verb: "downloaded",
    });
  }

  /** "Move to Trash": trashes the WordPress attachments of the removed files. */
  async moveToTrash(siteId: string, ids: readonly string[], { automatic = false } = {}): Promise<void> {
    const { session, runCommand } = this.deps;
    const state = session.active(siteId);
    if (!state) return;
    const items = records(state.items, ids).filter(isActiveAttachment);
    await this.removalRun(siteId, {
      automatic,
      label: `Moving ${plural(items.length, "deleted local file")} to trash`,
      items,
      send: (item) => runCommand("delete_remote", { siteId, mediaItemId: item.id }, { quiet: true }),
      select: (done) => this.deps.selectAfterTrash(siteId, done),
      successTitle: (count) => `${plural(count, "file")} moved to trash`,
      failureTitle: "Move to trash failed",
      verb: "moved",
    });
  }

  // --- helpers --------------------------------------------------------------

  private async removalRun(
    siteId: string,
    run: {
      automatic: boolean;
      label: string;
      items: MediaItem[];
      send: (item: MediaItem) => Promise<MediaItem>;
      select: (doneIds: string[]) => void;
      successTitle: (count: number) => string;
      failureTitle: string;
      verb: string;
    },
  ): Promise<void> {
    const { session, runs, toast } = this.deps;
    if (run.items.length === 0) {
      this.closeDialog(siteId);
      return;
    }
    const job = runs.user(siteId, run.label, "work", async () => {
      const done: string[] = [];
      try {
        for (const item of run.items) {
          const sent = session.ticket(siteId);
          session.mergeItem(sent, await run.send(item));
          done.push(item.id);
        }
        this.setHold(siteId, { failing: false });
        run.select(done);
        toast.success(run.successTitle(done.length));
        await session.reloadEvents(siteId).catch(() => undefined);
      } catch (error) {
        const message = messageOf(error);
        if (done.length > 0) {
          run.select(done);
          await session.reloadEvents(siteId).catch(() => undefined);
        }
        // Offline, every scan would start the same failing run: wait for the
        // site to answer a refresh, and report a run of failures once.
        const report = !run.automatic || !session.active(siteId)?.removalHold.failing;
        if (run.automatic) this.setHold(siteId, { held: true, failing: true });
        if (report) {
          toast.error(
            run.failureTitle,
            done.length > 0 ? `${plural(done.length, "file")} ${run.verb} before the error. ${message}` : message,
          );
        }
      }
    });
    // The job holds the page before the dialog lets the pulses go.
    this.closeDialog(siteId);
    await job;
  }

  private async progressRun(
    siteId: string,
    title: string,
    activity: ActivityKind,
    pick: (items: readonly MediaItem[]) => ProgressItem[],
    failureTitle: string,
    verb: string,
    work: (entry: ProgressItem) => Promise<MediaItem | null>,
    within?: JobHandle,
  ): Promise<void> {
    const { session, runs, toast } = this.deps;
    let failure: { done: number; message: string } | null = null;
    const run = async (job: JobHandle) => {
      const entries = pick(session.active(siteId)?.items ?? []);
      try {
        await runProgress(
          job,
          entries,
          async (entry) => {
            const sent = session.ticket(siteId);
            const item = await work(entry);
            if (item) session.mergeItem(sent, item);
            return item;
          },
          { before: () => job.waitForPulse() },
        );
      } catch (error) {
        failure = { done: error instanceof ProgressRunError ? error.done : 0, message: messageOf(error) };
      }
      return true;
    };
    let ran: boolean | undefined;
    if (within) {
      within.step(title, activity);
      ran = await run(within);
    } else {
      // The entries show at once; the files go once a running pulse has ended.
      ran = await runs.user(siteId, title, activity, run, { waitForPulse: false });
    }
    if (!ran) return;
    await this.reloadList(siteId);
    const failed = failure as { done: number; message: string } | null;
    if (!failed || failed.done > 0) await session.reloadEvents(siteId).catch(() => undefined);
    if (failed) {
      toast.error(failureTitle, failed.done > 0 ? `${plural(failed.done, "file")} ${verb} before the error. ${failed.message}` : failed.message);
    }
  }


  private async reloadList(siteId: string): Promise<void> {
    try {
      await this.deps.session.runList("list_media", siteId, { quiet: true });
    } catch {
      // The list stays as the run left it; the next pulse brings what changed.
    }
  }

  private setHold(siteId: string, change: Partial<RemovalHold>): void {
    this.deps.session.update(siteId, (state) => ({ ...state, removalHold: { ...state.removalHold, ...change } }));
  }

  private closeDialog(siteId: string): void {
    this.deps.session.update(siteId, (state) =>
      state.removalDialog.open ? { ...state, removalDialog: { open: false, itemIds: [] } } : state,
    );
    this.pulses.kick();
  }

  private current(siteId: string, id: string): MediaItem | undefined {
    return this.deps.session.active(siteId)?.items.find((item) => item.id === id);
  }
}

function records(items: readonly MediaItem[], ids: readonly string[]): MediaItem[] {
  const wanted = new Set(ids);
  return items.filter((item) => wanted.has(item.id));
}
