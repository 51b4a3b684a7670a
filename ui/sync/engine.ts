// The sync runs of the page: the four sync operations (quiet in the pulses,
// with progress for the user), what each pulse does (when it runs is the
// scheduler's, site/scheduler.ts), and the handling of files removed from
// a sync folder. Every answer is applied to the site it was asked for
// through the session, shown or not. The engine knows the rest of the page
// only through SyncDeps, so it can be driven in tests without React.

import type { CommandFailure } from "@/lib/command-failure";
import type { RunCommand } from "@/lib/run-command";
import type { AutoSyncMode, MediaItem } from "@/lib/types";
import { isActiveAttachment } from "@/site/items";
import {
  PULSE_CALL_LIMIT_MS,
  type ActivityKind,
  type JobHandle,
  type ProgressItem,
  type PulseHandle,
  type PulseKind,
  type Scheduler,
} from "@/site/scheduler";
import { selectMany } from "@/site/selection";
import type { ListRun, Session } from "@/site/session";
import { DEFAULT_REFRESH_SECONDS } from "@/site/settings";
import type { RemovalHold } from "@/site/site-state";
import type { Notices } from "./notices";
import { progressEntry, ProgressRunError, runProgress } from "./progress";
import { newlyRemoteDeleted, plural } from "./remote-deleted";
import { pruneDismissed, recentTrashes, refusedForGood, removalPlan, removedItems, undismissed } from "./removals";

export interface Toasts {
  success(title: string, description?: string): void;
  warning(title: string, description?: string): void;
  error(title: string, description?: string): void;
}

/** What the engine reads and changes elsewhere in the page. */
export interface SyncDeps {
  session: Session;
  runs: Scheduler;
  runCommand: RunCommand;
  toast: Toasts;
  notices: Notices;
  /** The window shows the page: a dialog may open. */
  shown(): boolean;
  /** The activity log is on screen: it follows every pulse. */
  activityShown(): boolean;
  /** "Move to Trash" of removed files is done: in the trash view select them, otherwise keep the selection to what is visible. */
  selectAfterTrash(siteId: string, doneIds: readonly string[]): void;
}

export type SyncStep = "scan" | "refresh" | "download" | "upload";

export function autoFlags(mode: AutoSyncMode): { push: boolean; pull: boolean } {
  return { push: mode === "push" || mode === "push_pull", pull: mode === "pull" || mode === "push_pull" };
}

/** The steps of one local or remote pulse, in order. */
export function pulseSteps(kind: Exclude<PulseKind, "removals">, mode: AutoSyncMode): SyncStep[] {
  const { push, pull } = autoFlags(mode);
  if (kind === "local") return push ? ["scan", "upload"] : ["scan"];
  return ["refresh", ...(pull ? (["download"] as const) : []), ...(push ? (["upload"] as const) : [])];
}

/** Minutes without an answer after which a site's trouble is told even with the window away. */
export const UNREACHABLE_MS = 10 * 60_000;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const PULSE = { quiet: true, timeoutMs: PULSE_CALL_LIMIT_MS } as const;

/** WordPress refuses the application password (or the keyring would not give it). */
const credentialsRefused = (failure: CommandFailure) =>
  /^WordPress returned HTTP 40[13]\b/.test(failure.message) || failure.message.startsWith("Credential store error");

export class SyncEngine {
  /** The removed files of each site the user was already told about while the site was not shown. */
  private readonly toldRemovals = new Map<string, ReadonlySet<string>>();

  constructor(private readonly deps: SyncDeps) {}

  /** The scheduler's view of the sites: what it asks of the page. */
  epoch(siteId: string): number {
    return this.deps.session.core(siteId)?.epoch ?? 0;
  }

  dialogOpen(siteId: string): boolean {
    return this.deps.session.active(siteId)?.removalDialog.open ?? false;
  }

  /** Starts the pulses. */
  start(): void {
    this.deps.runs.start();
  }

  dispose(): void {
    this.deps.runs.stop();
  }

  /** Settings were applied to a site: its remote period starts over with its interval. */
  settingsApplied(siteId: string): void {
    const held = this.deps.session.core(siteId);
    if (held) this.deps.runs.settingsApplied(siteId, held.savedSettings.remote_refresh_interval_seconds ?? DEFAULT_REFRESH_SECONDS);
  }

  /** A job or pulse ended, or a hold was lifted: a removal that found the page busy is taken up now. */
  runsChanged(): void {
    const siteId = this.deps.session.activeSiteId();
    if (siteId && !this.deps.runs.busy()) this.listChanged(siteId);
  }

  /** The window shows the page again: what waited for it (the removal dialog) comes now. */
  windowShown(): void {
    this.runsChanged();
  }

  /** The window was hidden: an open removal dialog closes unanswered, and what it asked is told instead. */
  windowHidden(): void {
    const siteId = this.deps.session.activeSiteId();
    if (!this.dialogOpen(siteId)) return;
    this.closeDialog(siteId);
    this.listChanged(siteId);
  }

  /** One local pulse of the site as soon as it may run, as after every site choice. */
  requestLocalPulse(siteId: string): void {
    this.deps.runs.request(siteId, "local");
  }

  // --- the four sync operations, run by the user ---------------------------------

  /** "Refresh WordPress"; warns about items newly deleted there. Never paced: the user asked. */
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
   * is applied to the site's list, its listing pages pace the next one, and
   * the items that became remote-deleted since that same list are reported.
   */
  async refreshList(siteId: string, options: { quiet: boolean; timeoutMs?: number }): Promise<ListRun | null> {
    const { session, runs, notices } = this.deps;
    const run = await session.runList("refresh_remote_media", siteId, options);
    if (!run) return null;
    runs.refreshed(siteId, run.listingPages);
    const after = session.core(siteId)?.items ?? run.before;
    const deleted = run.changed ? newlyRemoteDeleted(run.before, after).length : 0;
    if (deleted > 0) {
      notices.tell(siteId, "remote_deleted", {
        title: `${plural(deleted, "file")} deleted in WordPress`,
        description: "Review the local copies from the sync progress menu.",
        kind: "warning",
        toast: true,
      });
    }
    // The site answers again: removals that failed while it did not are retried.
    if (session.core(siteId)?.removalHold.held) {
      this.setHold(siteId, { held: false });
      this.listChanged(siteId);
    }
    return run;
  }

  private async scanList(siteId: string, options: { quiet: boolean; timeoutMs?: number }): Promise<ListRun | null> {
    const { session } = this.deps;
    const run = await session.runList("scan_local_folder", siteId, options);
    session.folderFound(siteId);
    return run;
  }

  // --- pulses ---------------------------------------------------------------

  /**
   * What a pulse of the scheduler does, for its site, shown or not: a site
   * the page holds nothing of yet is loaded first. The steps follow the mode
   * the site's settings form holds when the pulse starts (another site's is
   * its saved one); the pulse stops as soon as the scheduler says it is no
   * longer current. The event page of the shown site is read again only
   * when the pulse changed its list or failed, or the activity log is on
   * screen: an idle pulse costs the backend no listing of its log.
   */
  async runPulse(pulse: PulseHandle): Promise<void> {
    const { session, runCommand } = this.deps;
    const { siteId, kind } = pulse;
    if (kind === "removals") return this.automaticRemovals(siteId);
    if (!session.core(siteId) && !(await this.loadCore(siteId))) return;
    const mode = session.core(siteId)?.settingsForm.auto_sync_mode ?? "off";
    if (kind === "remote" && pulse.lookFirst) {
      const look = await runCommand("probe_remote_media", { siteId }, PULSE);
      if (!look.changed) return;
    }
    let changed = false;
    let failed = false;
    try {
      for (const step of pulseSteps(kind, mode)) {
        if (!pulse.current()) return;
        if (this.moves(siteId, step)) pulse.moving();
        let run: ListRun | null;
        if (step === "scan") run = await this.scanList(siteId, PULSE);
        else if (step === "refresh") run = await this.refreshList(siteId, PULSE);
        else run = await session.runList(step === "download" ? "download_pending" : "upload_pending", siteId, PULSE);
        // The site was removed meanwhile.
        if (!run) return;
        changed ||= run.changed;
      }
    } catch (error) {
      failed = true;
      throw error;
    } finally {
      if (session.active(siteId) && (changed || failed || this.deps.activityShown())) {
        await session.reloadEvents(siteId).catch(() => undefined);
      }
    }
  }

  /** A step that takes a while: a whole listing, or files to move. */
  private moves(siteId: string, step: SyncStep): boolean {
    if (step === "refresh") return true;
    if (step === "scan") return false;
    const wanted = step === "download" ? ["pending_download"] : ["pending_upload", "pending_replace"];
    return this.deps.session.core(siteId)?.items.some((item) => wanted.includes(item.sync_status)) ?? false;
  }

  /** A site the page held nothing of (not shown since start): its settings and whole list. */
  private async loadCore(siteId: string): Promise<boolean> {
    const { runCommand, session } = this.deps;
    const [settings, list] = await Promise.all([
      runCommand("get_site_settings", { siteId }, PULSE),
      runCommand("list_media", { siteId, sinceVersion: "" }, PULSE),
    ]);
    const items = Array.isArray(list) ? list : list.items;
    session.addCore(siteId, items, Array.isArray(list) ? null : list.version, settings);
    return session.core(siteId) !== null;
  }

  /** A pulse ended: trouble the user should hear of although the window is away. */
  pulseEnded(siteId: string, _kind: PulseKind, failure: CommandFailure | null): void {
    if (!failure) return;
    const { notices, runs } = this.deps;
    if (failure.kind === "missing_folder") {
      notices.tell(siteId, "missing_folder", { title: "The sync folder is missing", description: failure.message, kind: "error", toast: false });
    } else if (credentialsRefused(failure)) {
      notices.tell(siteId, "credentials", {
        title: "WordPress refuses the application password",
        description: failure.message,
        kind: "error",
        toast: false,
      });
    } else {
      const since = runs.state.getState().sites[siteId]?.failure?.since;
      if (since !== undefined && Date.now() - since >= UNREACHABLE_MS) {
        notices.tell(siteId, "unreachable", {
          title: "The site has not answered for 10 minutes",
          description: failure.message,
          kind: "error",
          toast: false,
        });
      }
    }
  }

  // --- files removed from the sync folder -----------------------------------

  /**
   * After every change of a site's media list (the app calls it). The shown
   * site asks in its dialog and runs its setting's automatic handling as the
   * user's job; a site that is not shown (or a window that is away) tells
   * the user in a notification, and the automatic handling of a site not
   * shown runs as one of its pulses.
   */
  listChanged(siteId: string): void {
    const { session, runs } = this.deps;
    const held = session.core(siteId);
    if (!held) return;
    const removed = removedItems(held.items);
    const dismissed = pruneDismissed(held.dismissedRemovals, removed);
    const refused = pruneDismissed(held.removalHold.refused, removed);
    const trashedAt = recentTrashes(held.removalHold.trashedAt, Date.now());
    if (dismissed !== held.dismissedRemovals || refused !== held.removalHold.refused || trashedAt !== held.removalHold.trashedAt) {
      session.updateCore(siteId, (current) => ({
        ...current,
        dismissedRemovals: dismissed,
        removalHold: { ...current.removalHold, refused, trashedAt },
      }));
    }
    const waiting = undismissed(removed, dismissed).map((item) => item.id);
    const plan = removalPlan({
      waiting,
      behavior: held.settingsForm.local_delete_behavior,
      refused,
      autoHeld: held.removalHold.held,
      trashedRecently: trashedAt.length,
    });
    if (!plan.auto && plan.ask.length === 0) {
      this.toldRemovals.delete(siteId);
      return;
    }
    const state = session.active(siteId);
    if (state) {
      if (state.removalDialog.open || runs.busy()) return;
      if (plan.auto?.behavior === "download_again") void this.downloadAgain(siteId, plan.auto.ids, { automatic: true });
      else if (plan.auto) void this.moveToTrash(siteId, plan.auto.ids, { automatic: true });
      else if (this.deps.shown()) {
        this.toldRemovals.delete(siteId);
        session.update(siteId, (current) => ({ ...current, removalDialog: { open: true, itemIds: plan.ask } }));
      } else this.tellRemovals(siteId, plan.ask, "Open Orbisle to answer.");
      return;
    }
    if (plan.auto) runs.request(siteId, "removals");
    else this.tellRemovals(siteId, plan.ask, `Choose ${this.siteName(siteId)} to answer.`);
  }

  /** Removed files waiting for an answer the user cannot see: told once per new file. */
  private tellRemovals(siteId: string, ids: readonly string[], how: string): void {
    const told = this.toldRemovals.get(siteId) ?? new Set<string>();
    if (ids.every((id) => told.has(id))) return;
    this.toldRemovals.set(siteId, new Set([...told, ...ids]));
    this.deps.notices.tell(siteId, "removals", {
      title: `${plural(ids.length, "file")} removed from the sync folder`,
      description: `Move the WordPress attachments to Trash or download the files again? ${how}`,
      kind: "warning",
      toast: true,
    });
  }

  /** The automatic handling of a site that is not shown, as one of its pulses. */
  private async automaticRemovals(siteId: string): Promise<void> {
    const { session } = this.deps;
    const held = session.core(siteId);
    if (!held || session.active(siteId)) return;
    const waiting = undismissed(removedItems(held.items), held.dismissedRemovals).map((item) => item.id);
    const plan = removalPlan({
      waiting,
      behavior: held.settingsForm.local_delete_behavior,
      refused: held.removalHold.refused,
      autoHeld: held.removalHold.held,
      trashedRecently: recentTrashes(held.removalHold.trashedAt, Date.now()).length,
    });
    if (plan.auto?.behavior === "download_again") await this.downloadAgain(siteId, plan.auto.ids, { automatic: true });
    else if (plan.auto) await this.moveToTrash(siteId, plan.auto.ids, { automatic: true });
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
    this.deps.runs.kick();
  }

  /** "Download Again": fetches the removed files back into the folder. */
  async downloadAgain(siteId: string, ids: readonly string[], { automatic = false } = {}): Promise<void> {
    const { session, runCommand } = this.deps;
    const held = session.core(siteId);
    if (!held) return;
    const items = records(held.items, ids);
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
    const held = session.core(siteId);
    if (!held) return;
    const items = records(held.items, ids).filter(isActiveAttachment);
    await this.removalRun(siteId, {
      automatic,
      label: `Moving ${plural(items.length, "deleted local file")} to trash`,
      items,
      send: (item) => runCommand("delete_remote", { siteId, mediaItemId: item.id }, { quiet: true }),
      select: (done) => this.deps.selectAfterTrash(siteId, done),
      successTitle: (count) => `${plural(count, "file")} moved to trash`,
      failureTitle: "Move to trash failed",
      verb: "moved",
      trashes: true,
    });
  }

  // --- helpers --------------------------------------------------------------

  /**
   * A removal run over `items`: the user's job on the shown site (from its
   * dialog or its setting), part of a pulse on another. A failure of an
   * automatic run is reported once per run of failures; when WordPress
   * refused the item for good, that item is asked about instead of sent
   * again, and when the site did not answer, the runs wait for a refresh
   * to succeed.
   */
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
      trashes?: boolean;
    },
  ): Promise<void> {
    const { session, runs } = this.deps;
    if (run.items.length === 0) {
      this.closeDialog(siteId);
      return;
    }
    const shown = session.active(siteId) !== null;
    const work = async () => {
      const done: string[] = [];
      let failing: MediaItem | null = null;
      try {
        for (const item of run.items) {
          failing = item;
          const sent = session.ticket(siteId);
          session.mergeItem(sent, await run.send(item));
          done.push(item.id);
        }
        this.ranRemovals(siteId, run.automatic && run.trashes ? done.length : 0, { failing: false });
        run.select(done);
        this.tell(siteId, null, { title: run.successTitle(done.length), kind: "success" });
        if (shown) await session.reloadEvents(siteId).catch(() => undefined);
      } catch (error) {
        const message = messageOf(error);
        if (done.length > 0) {
          run.select(done);
          if (shown) await session.reloadEvents(siteId).catch(() => undefined);
        }
        const hold = session.core(siteId)?.removalHold;
        const forGood = refusedForGood(message);
        const report = !run.automatic || forGood || !hold?.failing;
        const trashed = run.automatic && run.trashes ? done.length : 0;
        if (!run.automatic) this.ranRemovals(siteId, trashed, {});
        else if (forGood && failing) this.ranRemovals(siteId, trashed, { refused: [...(hold?.refused ?? []), failing.id] });
        // Offline, every scan would start the same failing run: wait for
        // the site to answer a refresh, and report a run of failures once.
        else this.ranRemovals(siteId, trashed, { held: true, failing: true });
        if (report) {
          this.tell(siteId, run.automatic ? "removal_failed" : null, {
            title: run.failureTitle,
            description: done.length > 0 ? `${plural(done.length, "file")} ${run.verb} before the error. ${message}` : message,
            kind: "error",
          });
        }
      }
      return true;
    };
    if (!shown) {
      await work();
      return;
    }
    const job = runs.user(siteId, run.label, "work", work);
    // The job holds the page before the dialog lets the pulses go.
    this.closeDialog(siteId);
    await job;
  }

  /** What a removal run leaves in the site's hold: its automatic trashes count against the cap. */
  private ranRemovals(siteId: string, trashed: number, change: Partial<RemovalHold>): void {
    const now = Date.now();
    this.deps.session.updateCore(siteId, (state) => ({
      ...state,
      removalHold: {
        ...state.removalHold,
        ...change,
        trashedAt: trashed > 0 ? [...state.removalHold.trashedAt, ...Array.from({ length: trashed }, () => now)] : state.removalHold.trashedAt,
      },
    }));
  }

  /** A toast of a run: the shown site's as it is, another site's through the notices. */
  private tell(siteId: string, subject: "removal_failed" | null, notice: { title: string; description?: string; kind: "success" | "error" }): void {
    if (this.deps.session.active(siteId) && subject === null) {
      this.deps.toast[notice.kind](notice.title, notice.description);
      return;
    }
    this.deps.notices.tell(siteId, subject, { ...notice, toast: true });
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
    this.deps.session.updateCore(siteId, (state) => ({ ...state, removalHold: { ...state.removalHold, ...change } }));
  }

  private closeDialog(siteId: string): void {
    this.deps.session.update(siteId, (state) =>
      state.removalDialog.open ? { ...state, removalDialog: { open: false, itemIds: [] } } : state,
    );
    this.deps.runs.kick();
  }

  private current(siteId: string, id: string): MediaItem | undefined {
    return this.deps.session.core(siteId)?.items.find((item) => item.id === id);
  }

  private siteName(siteId: string): string {
    return this.deps.session.store.getState().sites.find((site) => site.id === siteId)?.name ?? "the site";
  }
}

function records(items: readonly MediaItem[], ids: readonly string[]): MediaItem[] {
  const wanted = new Set(ids);
  return items.filter((item) => wanted.has(item.id));
}
