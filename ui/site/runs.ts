// Who is running now. The coordinator owns "busy": the run the user started
// (a job) makes the page busy; a pulse is a job too, but never makes the page
// busy. One user job at a time; a pulse starts only between jobs; a user job
// that moves files waits for a running pulse first. The progress list the
// activity popover shows belongs to the job that made it.
import { createStore, type StoreApi } from "zustand/vanilla";

/** What the activity indicator shows for a job's label. */
export type ActivityKind = "replace" | "upload" | "download" | "scan" | "refresh" | "add" | "work";
export type PulseKind = "local" | "remote";

export type ProgressAction = "download" | "replace" | "upload" | "work";
export type ProgressStatus = "pending" | "active" | "done" | "skipped" | "error";

export interface ProgressItem {
  /** The media item's id, or "current" for the entry standing for the busy label. */
  id: string;
  filename: string;
  action: ProgressAction;
  status: ProgressStatus;
  value: number;
}

export const PROGRESS_START_VALUE = 12;
export const CREEP_PERIOD_MS = 700;
export const CREEP_CEILING = 92;
export const CLEAR_DELAY_MS = 1400;

/** One creep step: fast at first, slower from 70, never past the ceiling. */
export function creep(value: number): number {
  return Math.min(CREEP_CEILING, value + (value < 70 ? 8 : 2));
}

/** The user's job as the page shows it. */
export interface UserJob {
  readonly id: number;
  readonly siteId: string;
  /** The busy label: what runs now. */
  readonly label: string;
  readonly activity: ActivityKind;
}

export interface RunsState {
  /** The job the user started; the page is busy exactly while there is one. */
  job: UserJob | null;
  /** The running pulse. */
  pulse: { readonly kind: PulseKind; readonly siteId: string } | null;
  /** The entries the activity popover lists: the current job's, or the last job's until they are cleared. */
  progress: readonly ProgressItem[];
  /** Reasons no pulse may start now, such as a conversion waiting for the user's answer. */
  holds: readonly string[];
}

/** What a running job can do to what the page shows of it. */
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

export interface RunHooks {
  /** Something a pulse's start depends on changed: a job or pulse ended, a hold was lifted. */
  changed(): void;
}

export class RunCoordinator {
  readonly state: StoreApi<RunsState>;
  private nextId = 1;
  private pulseWaiters: Array<() => void> = [];
  private readonly creeps = new Map<string, ReturnType<typeof setInterval>>();
  /** Position of each entry of the progress list, by id. */
  private positions = new Map<string, number>();
  private progressJob = 0;
  private clearTimer: ReturnType<typeof setTimeout> | null = null;
  private clearWhenIdle = false;

  constructor(private readonly hooks: RunHooks) {
    this.state = createStore<RunsState>(() => ({ job: null, pulse: null, progress: [], holds: [] }));
  }

  busy(): boolean {
    return this.state.getState().job !== null;
  }

  /** A pulse may start: no job, no pulse, no hold. */
  canPulse(): boolean {
    const { job, pulse, holds } = this.state.getState();
    return job === null && pulse === null && holds.length === 0;
  }

  setHold(reason: string, on: boolean): void {
    const { holds } = this.state.getState();
    if (holds.includes(reason) === on) return;
    this.state.setState({ holds: on ? [...holds, reason] : holds.filter((held) => held !== reason) });
    if (!on) this.hooks.changed();
  }

  /**
   * Runs `work` as the user's job for `siteId`. The page is busy from the
   * call itself (synchronously) until `work` settles. Refused while another
   * user job runs: nothing runs and the result is undefined. Unless told not
   * to, the job first waits for a running pulse, so it never sends what a
   * pulse is sending.
   */
  async user<T>(
    siteId: string,
    label: string,
    activity: ActivityKind,
    work: (job: JobHandle) => Promise<T>,
    { waitForPulse = true }: { waitForPulse?: boolean } = {},
  ): Promise<T | undefined> {
    if (this.busy()) return undefined;
    const job: UserJob = { id: this.nextId++, siteId, label, activity };
    this.state.setState({ job });
    try {
      if (waitForPulse) await this.pulseEnded();
      return await work(this.handle(job));
    } finally {
      this.finish(job.id);
    }
  }

  /** Starts a pulse for `siteId` if one may start now; the caller ends it. */
  beginPulse(kind: PulseKind, siteId: string): { end(): void } | null {
    if (!this.canPulse()) return null;
    this.state.setState({ pulse: { kind, siteId } });
    let ended = false;
    return {
      end: () => {
        if (ended) return;
        ended = true;
        this.state.setState({ pulse: null });
        const waiters = this.pulseWaiters;
        this.pulseWaiters = [];
        for (const resolve of waiters) resolve();
        this.hooks.changed();
      },
    };
  }

  /** Stops the timers of progress runs; for the page's end. */
  dispose(): void {
    this.stopCreeps();
    this.cancelClear();
  }

  private pulseEnded(): Promise<void> {
    if (this.state.getState().pulse === null) return Promise.resolve();
    return new Promise((resolve) => this.pulseWaiters.push(resolve));
  }

  private finish(id: number): void {
    if (this.state.getState().job?.id !== id) return;
    this.stopCreeps();
    this.state.setState({ job: null });
    if (this.progressJob === id) this.scheduleClear();
    else if (this.clearWhenIdle) this.clearProgress();
    this.hooks.changed();
  }

  private handle(job: UserJob): JobHandle {
    const current = () => this.state.getState().job?.id === job.id;
    return {
      id: job.id,
      siteId: job.siteId,
      step: (label, activity = job.activity) => {
        if (current()) this.state.setState({ job: { ...job, label, activity } });
      },
      waitForPulse: () => this.pulseEnded(),
      showProgress: (entries) => {
        if (!current()) return;
        this.cancelClear();
        this.stopCreeps();
        this.progressJob = job.id;
        this.positions = new Map(entries.map((entry, index) => [entry.id, index]));
        this.state.setState({ progress: entries.map((entry) => ({ ...entry, status: "pending", value: 0 })) });
      },
      activate: (id) => {
        if (!current()) return;
        this.update(job.id, id, { status: "active", value: PROGRESS_START_VALUE });
        this.stopCreep(id);
        this.creeps.set(
          id,
          setInterval(() => {
            const entry = this.entry(id);
            if (entry?.status === "active") this.update(job.id, id, { value: creep(entry.value) });
          }, CREEP_PERIOD_MS),
        );
      },
      done: (id, filename) => {
        this.stopCreep(id);
        this.update(job.id, id, { ...(filename === undefined ? {} : { filename }), status: "done", value: 100 });
      },
      skip: (id) => {
        this.stopCreep(id);
        this.update(job.id, id, { status: "skipped", value: 100 });
      },
      fail: (id) => {
        this.stopCreep(id);
        this.update(job.id, id, { status: "error", value: 100 });
      },
    };
  }

  private entry(id: string): ProgressItem | undefined {
    const at = this.positions.get(id);
    return at === undefined ? undefined : this.state.getState().progress[at];
  }

  // One entry changes; the others keep their records, so only its row draws again.
  private update(jobId: number, id: string, change: Partial<ProgressItem>): void {
    if (this.progressJob !== jobId) return;
    const at = this.positions.get(id);
    const { progress } = this.state.getState();
    const entry = at === undefined ? undefined : progress[at];
    if (at === undefined || !entry) return;
    const next = progress.slice();
    next[at] = { ...entry, ...change };
    this.state.setState({ progress: next });
  }

  private scheduleClear(): void {
    this.cancelClear();
    this.clearTimer = setTimeout(() => {
      this.clearTimer = null;
      // Busy again: the list goes as soon as that work ends, never stays for good.
      if (this.busy()) this.clearWhenIdle = true;
      else this.clearProgress();
    }, CLEAR_DELAY_MS);
  }

  private clearProgress(): void {
    this.clearWhenIdle = false;
    this.progressJob = 0;
    this.positions = new Map();
    this.state.setState({ progress: [] });
  }

  private cancelClear(): void {
    if (this.clearTimer !== null) clearTimeout(this.clearTimer);
    this.clearTimer = null;
    this.clearWhenIdle = false;
  }

  private stopCreep(id: string): void {
    const timer = this.creeps.get(id);
    if (timer !== undefined) clearInterval(timer);
    this.creeps.delete(id);
  }

  private stopCreeps(): void {
    for (const timer of this.creeps.values()) clearInterval(timer);
    this.creeps.clear();
  }
}
