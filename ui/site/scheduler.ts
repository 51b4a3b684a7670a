// Who may start when. Everything the page does runs as one of two things:
//
// - the user's job: what the user started (a media action, a sync run, a
//   site choice). One at a time; it makes the page busy from the call until
//   it ends, and it first waits for a running pulse, so it never sends what
//   a pulse is sending.
// - a pulse: the automatic sync of one site. Every connected site has its
//   own pulses at its own saved settings:
//     local    the folder scan (and upload in push modes), every 5 s;
//     remote   the WordPress refresh (and download/upload by mode), paced
//              below, or only the cheap look at the site between refreshes;
//     removals the automatic handling of files removed from the folder of
//              a site that is not shown (the shown site's is the user's job).
//
// The rules, in the order they are checked:
// 1. Nothing starts while another pulse runs: one pulse at a time for the
//    whole program. Nothing starts beside the user's job either.
// 2. Paused (the status icon or the sync activity popover), no pulse starts;
//    the user's jobs still do.
// 3. A hold keeps a site's pulses back: the conversion dialog waiting for
//    the user's answer, the "Local files removed" dialog while it is open.
// 4. Of what is due, the active site goes first, then the others in turn
//    (the one that started a pulse longest ago first). Within a site a
//    pulse asked for (after a site choice, removals waiting) goes before the
//    timers', and of the two timers' kinds the one that did not run last.
// 5. When is a pulse due:
//    local   5 s after the site's last local pulse ended;
//    remote  the site's saved interval after its last remote pulse ended
//            (a look or a refresh); a whole listing only once the last
//            refresh ended at least the saved interval, and at least one
//            second per listing page that refresh read, ago. Before that,
//            a remote pulse only looks (the first page of the library and
//            of the trash) and lists the site whole when the look finds a
//            change. A 10,000-item site is then listed about every 100 s,
//            a 200-item one every 10 s as before.
//    A site whose pulses keep failing backs off: its period doubles per
//    failure up to 5 minutes, and is back to normal at the first success
//    or any job the user runs on the site. (A missing sync folder is
//    refused before anything reaches the site and does not back off.) The user's own
//    "Refresh WordPress" is a job: never paced; the site itself may still
//    ask for a pause, which the backend holds every command to.
// 6. A pulse ends early when its site's state was rebuilt or its settings
//    applied since it began (a switch A→B→A, a save): its next step would
//    run with a mode read before. The next pulse reads the mode anew.
//
// The scheduler decides when; what a pulse does is the sync engine's
// (sync/engine.ts), which the page hands over as the host.
import { createStore, type StoreApi } from "zustand/vanilla";
import { CommandFailure } from "@/lib/command-failure";
import { errorText } from "@/lib/error-text";
import { ProgressList, type ActivityKind, type ProgressItem } from "./progress-list";

export type { ActivityKind, ProgressAction, ProgressItem, ProgressStatus } from "./progress-list";
export { CLEAR_DELAY_MS, CREEP_CEILING, CREEP_PERIOD_MS, creep, PROGRESS_START_VALUE } from "./progress-list";

export type PulseKind = "local" | "remote" | "removals";

export const LOCAL_PERIOD_MS = 5000;
export const DEFAULT_INTERVAL_MS = 10_000;
/** A whole listing comes no sooner than this per page the last one read. */
export const PAGE_PACE_MS = 1000;
export const BACKOFF_CEILING_MS = 5 * 60_000;
/** A pulse's call left unanswered this long is given up, so the other sites go on. */
export const PULSE_CALL_LIMIT_MS = 15 * 60_000;

/** The marker of the backend's refusal while a site's sync folder is missing. */
const MISSING_FOLDER = "missing_folder";

// --- pacing, as plain functions -------------------------------------------------

/** A period after `failures` failures in a row: doubled per failure up to the ceiling, never below the period itself. */
export function backedOff(periodMs: number, failures: number): number {
  if (failures <= 0) return periodMs;
  return Math.max(periodMs, Math.min(periodMs * 2 ** failures, BACKOFF_CEILING_MS));
}

/** How long after a refresh the next whole listing may come: the saved interval, and a second per page it read. */
export function listingPeriodMs(intervalMs: number, listingPages: number): number {
  return Math.max(intervalMs, listingPages * PAGE_PACE_MS);
}

/** What the scheduler knows of one site's remote side. */
export interface RemotePace {
  intervalMs: number;
  /** When its last remote pulse (a look or a refresh) ended, or the timers started. */
  lastRemoteEnd: number;
  /** When its last refresh ended; null before the first. */
  lastRefreshEnd: number | null;
  /** The listing pages that refresh read. */
  listingPages: number;
  failures: number;
}

/**
 * When the site's next remote pulse is due (its interval after the last
 * one ended), and whether it only looks: a whole listing is not due yet at
 * that moment (or now, when later).
 */
export function remoteDue(pace: RemotePace, now: number): { at: number; look: boolean } {
  const at = pace.lastRemoteEnd + backedOff(pace.intervalMs, pace.failures);
  if (pace.lastRefreshEnd === null) return { at, look: false };
  const listing = pace.lastRefreshEnd + backedOff(listingPeriodMs(pace.intervalMs, pace.listingPages), pace.failures);
  return { at, look: listing > Math.max(at, now) };
}

// --- the state the page draws from ------------------------------------------------

/** The user's job as the page shows it. */
export interface UserJob {
  readonly id: number;
  readonly siteId: string;
  /** The busy label: what runs now. */
  readonly label: string;
  readonly activity: ActivityKind;
}

export interface RunningPulse {
  readonly siteId: string;
  readonly kind: PulseKind;
  /** It moves files or lists the site whole (a look or a scan alone does not). */
  readonly moving: boolean;
}

/** A pulse's failure as the page shows it of its site. */
export interface PulseFailure {
  readonly message: string;
  readonly kind: string | null;
  /** When this run of failures began. */
  readonly since: number;
}

/** What the page shows of one site's pulses. */
export interface SitePulses {
  /** The period of whole listings now in force (saved interval, listing pages, back-off). */
  readonly listingMs: number;
  readonly intervalMs: number;
  readonly listingPages: number;
  readonly failures: number;
  /** The last pulse of the site failed (remote first); null while they succeed. */
  readonly failure: PulseFailure | null;
}

export interface Hold {
  readonly reason: string;
  /** The site held back; "" for all of them. */
  readonly siteId: string;
}

export interface SchedulerState {
  /** The job the user started; the page is busy exactly while there is one. */
  job: UserJob | null;
  pulse: RunningPulse | null;
  /** The entries the activity popover lists: the current job's, or the last job's until they are cleared. */
  progress: readonly ProgressItem[];
  holds: readonly Hold[];
  paused: boolean;
  sites: Readonly<Record<string, SitePulses>>;
}

// --- what the scheduler hands a running job and pulse -------------------------------

export interface JobHandle {
  readonly id: number;
  readonly siteId: string;
  /** The step that runs now, as the busy label names it. */
  step(label: string, activity?: ActivityKind): void;
  /** Resolves once no pulse runs (at once when none does); no new one starts while the job runs. */
  waitForPulse(): Promise<void>;
  /** Shows `entries` as this job's progress, all waiting. */
  showProgress(entries: readonly ProgressItem[]): void;
  /** The entry's command started: it creeps until it ends. */
  activate(id: string): void;
  /** The entry is done; `filename` is the name its answer gave. */
  done(id: string, filename?: string): void;
  /** The entry needed no command (something else already did its work). */
  skip(id: string): void;
  fail(id: string): void;
}

export interface PulseHandle {
  readonly siteId: string;
  readonly kind: PulseKind;
  /** The remote pulse only looks, and lists the site whole when the look finds a change. */
  readonly lookFirst: boolean;
  /** False once the site's state was rebuilt or its settings applied since the pulse began: it stops. */
  current(): boolean;
  /** From now on the pulse moves files or lists the site whole. */
  moving(): void;
}

export interface SchedulerHost {
  activeSiteId(): string;
  /** Counts rebuilds of the site's state and applications of its settings. */
  epoch(siteId: string): number;
  /** The site's "Local files removed" dialog is open. */
  dialogOpen(siteId: string): boolean;
  /** Runs the pulse; a rejection is its failure. */
  runPulse(pulse: PulseHandle): Promise<void>;
  /** A job or pulse ended, or a hold was lifted: what waited for that may go now. */
  changed(): void;
  /** A pulse ended, with its failure or null. */
  pulseEnded(siteId: string, kind: PulseKind, failure: CommandFailure | null): void;
}

interface Pace extends RemotePace {
  nextLocal: number;
  localFailures: number;
  requested: Set<PulseKind>;
  lastStart: number;
  lastKind: "local" | "remote";
  localFailure: PulseFailure | null;
  remoteFailure: PulseFailure | null;
}

type Plan = { siteId: string; kind: PulseKind; look: boolean };

const failureOf = (error: unknown) => (error instanceof CommandFailure ? error : new CommandFailure(errorText(error)));

export class Scheduler {
  readonly state: StoreApi<SchedulerState>;
  private readonly progressList: ProgressList;
  private readonly paces = new Map<string, Pace>();
  private nextJobId = 1;
  private pulseWaiters: Array<() => void> = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private started = false;

  constructor(private readonly host: SchedulerHost) {
    this.state = createStore<SchedulerState>(() => ({
      job: null,
      pulse: null,
      progress: [],
      holds: [],
      paused: false,
      sites: {},
    }));
    this.progressList = new ProgressList({
      get: () => this.state.getState().progress,
      set: (progress) => this.state.setState({ progress }),
      busy: () => this.busy(),
    });
  }

  busy(): boolean {
    return this.state.getState().job !== null;
  }

  // --- sites and their settings -------------------------------------------------------

  /** The connected sites: new ones get their pulses, removed ones lose them. */
  setSites(siteIds: readonly string[]): void {
    const now = Date.now();
    for (const siteId of siteIds) {
      if (this.paces.has(siteId)) continue;
      this.paces.set(siteId, {
        intervalMs: DEFAULT_INTERVAL_MS,
        lastRemoteEnd: now,
        lastRefreshEnd: null,
        listingPages: 0,
        failures: 0,
        nextLocal: now + LOCAL_PERIOD_MS,
        localFailures: 0,
        requested: new Set(),
        lastStart: 0,
        lastKind: "local",
        localFailure: null,
        remoteFailure: null,
      });
    }
    const kept = new Set(siteIds);
    for (const siteId of [...this.paces.keys()]) if (!kept.has(siteId)) this.paces.delete(siteId);
    this.publish();
    this.pump();
  }

  /** Settings were applied to a site (loaded, saved, reset): its remote period starts over with the interval now in force. */
  settingsApplied(siteId: string, intervalSeconds: number): void {
    const pace = this.paces.get(siteId);
    if (!pace) return;
    pace.intervalMs = intervalSeconds * 1000;
    pace.lastRemoteEnd = Date.now();
    this.publish();
    this.pump();
  }

  /** A refresh of the site ended, a pulse's or the user's: the next whole listing is paced from now. */
  refreshed(siteId: string, listingPages: number | null): void {
    const pace = this.paces.get(siteId);
    if (!pace) return;
    const now = Date.now();
    pace.lastRefreshEnd = now;
    pace.lastRemoteEnd = now;
    if (listingPages !== null) pace.listingPages = listingPages;
    pace.failures = 0;
    pace.remoteFailure = null;
    this.publish();
  }

  /** A pulse of `kind` for the site as soon as the rules allow (a site choice's local pulse, removals waiting). */
  request(siteId: string, kind: PulseKind): void {
    this.paces.get(siteId)?.requested.add(kind);
    this.pump();
  }

  // --- pause and holds ------------------------------------------------------------------

  setPaused(paused: boolean): void {
    if (this.state.getState().paused === paused) return;
    this.state.setState({ paused });
    this.pump();
  }

  /** A reason to keep the site's pulses back (all sites' with no site). */
  setHold(reason: string, on: boolean, siteId = ""): void {
    const { holds } = this.state.getState();
    const held = holds.some((hold) => hold.reason === reason && hold.siteId === siteId);
    if (held === on) return;
    this.state.setState({
      holds: on ? [...holds, { reason, siteId }] : holds.filter((hold) => hold.reason !== reason || hold.siteId !== siteId),
    });
    if (!on) this.changed();
  }

  /** Something a pulse's start depends on changed (a dialog closed): a waiting pulse may start now. */
  kick(): void {
    this.pump();
  }

  // --- the timers -------------------------------------------------------------------------

  /** Pulses start from now on (the first local ones 5 s after each site became known). */
  start(): void {
    this.started = true;
    this.pump();
  }

  stop(): void {
    this.started = false;
    this.disarm();
  }

  dispose(): void {
    this.stop();
    this.progressList.dispose();
  }

  // --- the user's job ---------------------------------------------------------------------

  /**
   * Runs `work` as the user's job for `siteId`. The page is busy from the
   * call itself (synchronously) until `work` settles. Refused while another
   * user job runs: nothing runs and the result is undefined. Unless told not
   * to, the job first waits for a running pulse, so it never sends what a
   * pulse is sending. A job of the user brings the site's pulses back to
   * their normal pace.
   */
  async user<T>(
    siteId: string,
    label: string,
    activity: ActivityKind,
    work: (job: JobHandle) => Promise<T>,
    { waitForPulse = true }: { waitForPulse?: boolean } = {},
  ): Promise<T | undefined> {
    if (this.busy()) return undefined;
    const job: UserJob = { id: this.nextJobId++, siteId, label, activity };
    this.state.setState({ job });
    this.forgiveFailures(siteId);
    try {
      if (waitForPulse) await this.pulseEnded();
      return await work(this.handle(job));
    } finally {
      if (this.state.getState().job?.id === job.id) {
        this.state.setState({ job: null });
        this.progressList.jobEnded(job.id);
        this.changed();
      }
    }
  }

  private handle(job: UserJob): JobHandle {
    const current = () => this.state.getState().job?.id === job.id;
    const list = this.progressList;
    return {
      id: job.id,
      siteId: job.siteId,
      step: (label, activity = job.activity) => {
        if (current()) this.state.setState({ job: { ...job, label, activity } });
      },
      waitForPulse: () => this.pulseEnded(),
      showProgress: (entries) => {
        if (current()) list.show(job.id, entries);
      },
      activate: (id) => {
        if (current()) list.activate(job.id, id);
      },
      done: (id, filename) => list.end(job.id, id, "done", filename),
      skip: (id) => list.end(job.id, id, "skipped"),
      fail: (id) => list.end(job.id, id, "error"),
    };
  }

  private pulseEnded(): Promise<void> {
    if (this.state.getState().pulse === null) return Promise.resolve();
    return new Promise((resolve) => this.pulseWaiters.push(resolve));
  }

  private forgiveFailures(siteId: string): void {
    const pace = this.paces.get(siteId);
    if (!pace || (pace.failures === 0 && pace.localFailures === 0)) return;
    pace.failures = 0;
    pace.localFailures = 0;
    this.publish();
  }

  // --- choosing and running the next pulse ------------------------------------------------

  /** Starts the next pulse if one may start now; otherwise wakes up when the next one is due. */
  private pump(): void {
    this.disarm();
    if (!this.started) return;
    const { job, pulse, paused } = this.state.getState();
    if (job !== null || pulse !== null || paused) return;
    const now = Date.now();
    const next = this.next(now);
    if (next) {
      void this.run(next);
      return;
    }
    const due = this.earliestDue(now);
    if (due !== null) this.timer = setTimeout(() => this.pump(), Math.max(0, due - now));
  }

  private disarm(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** The sites in the order they are served: the active one, then the others, the longest waiting first. */
  private order(): string[] {
    const active = this.host.activeSiteId();
    const others = [...this.paces.entries()]
      .filter(([siteId]) => siteId !== active)
      .sort(([, a], [, b]) => a.lastStart - b.lastStart)
      .map(([siteId]) => siteId);
    return this.paces.has(active) ? [active, ...others] : others;
  }

  private held(siteId: string): boolean {
    const { holds } = this.state.getState();
    return holds.some((hold) => hold.siteId === "" || hold.siteId === siteId) || this.host.dialogOpen(siteId);
  }

  private next(now: number): Plan | null {
    for (const siteId of this.order()) {
      const pace = this.paces.get(siteId) as Pace;
      if (this.held(siteId)) continue;
      for (const kind of ["removals", "local", "remote"] as const) {
        if (pace.requested.has(kind)) return { siteId, kind, look: false };
      }
      const remote = remoteDue(pace, now);
      const localDue = pace.nextLocal <= now;
      const remoteIsDue = remote.at <= now;
      // Of the two timers' kinds, the one that did not run last goes first:
      // a remote pulse longer than 5 s cannot keep the scans away.
      if (localDue && (!remoteIsDue || pace.lastKind === "remote")) return { siteId, kind: "local", look: false };
      if (remoteIsDue) return { siteId, kind: "remote", look: remote.look };
    }
    return null;
  }

  private earliestDue(now: number): number | null {
    let earliest: number | null = null;
    for (const [siteId, pace] of this.paces) {
      if (this.held(siteId)) continue;
      for (const at of [pace.nextLocal, remoteDue(pace, now).at]) {
        if (earliest === null || at < earliest) earliest = at;
      }
    }
    return earliest;
  }

  private async run({ siteId, kind, look }: Plan): Promise<void> {
    const pace = this.paces.get(siteId) as Pace;
    pace.requested.delete(kind);
    pace.lastStart = Date.now();
    if (kind !== "removals") pace.lastKind = kind;
    this.state.setState({ pulse: { siteId, kind, moving: false } });
    const epoch = this.host.epoch(siteId);
    const handle: PulseHandle = {
      siteId,
      kind,
      lookFirst: look,
      current: () => this.host.epoch(siteId) === epoch && this.paces.has(siteId),
      moving: () => {
        const { pulse } = this.state.getState();
        if (pulse?.siteId === siteId && !pulse.moving) this.state.setState({ pulse: { ...pulse, moving: true } });
      },
    };
    let failure: CommandFailure | null = null;
    try {
      await this.host.runPulse(handle);
    } catch (error) {
      failure = failureOf(error);
    } finally {
      // Cleared on every path: a pulse left running would stop sync for good.
      this.state.setState({ pulse: null });
    }
    this.settle(siteId, kind, failure);
    const waiters = this.pulseWaiters;
    this.pulseWaiters = [];
    for (const resolve of waiters) resolve();
    this.host.pulseEnded(siteId, kind, failure);
    this.changed();
  }

  /** A pulse ended: its site's pace follows how it went. */
  private settle(siteId: string, kind: PulseKind, failure: CommandFailure | null): void {
    const pace = this.paces.get(siteId);
    if (!pace || kind === "removals") return;
    const now = Date.now();
    const noted = (previous: PulseFailure | null): PulseFailure | null =>
      failure ? { message: failure.message, kind: failure.kind, since: previous?.since ?? now } : null;
    // A missing folder is refused before anything reaches the site and costs
    // nothing to look at again: the pulses go on at their pace.
    const failures = (count: number) => (!failure ? 0 : failure.kind === MISSING_FOLDER ? count : count + 1);
    if (kind === "local") {
      pace.localFailures = failures(pace.localFailures);
      pace.nextLocal = now + backedOff(LOCAL_PERIOD_MS, pace.localFailures);
      pace.localFailure = noted(pace.localFailure);
    } else {
      pace.lastRemoteEnd = now;
      pace.failures = failures(pace.failures);
      pace.remoteFailure = noted(pace.remoteFailure);
    }
    this.publish();
  }

  private changed(): void {
    this.host.changed();
    this.pump();
  }

  /** What the page shows of each site's pulses. */
  private publish(): void {
    const sites: Record<string, SitePulses> = {};
    for (const [siteId, pace] of this.paces) {
      sites[siteId] = {
        listingMs: backedOff(listingPeriodMs(pace.intervalMs, pace.listingPages), pace.failures),
        intervalMs: pace.intervalMs,
        listingPages: pace.listingPages,
        failures: pace.failures,
        failure: pace.remoteFailure ?? pace.localFailure,
      };
    }
    this.state.setState({ sites });
  }
}
