// The progress list the sync activity popover shows: the entries of the
// user's job that works through files one at a time. Each entry waits,
// runs with a creeping bar, and ends done, skipped (nothing was left to do)
// or failed; the list stays until a moment after its job ended.

/** What the activity indicator shows for a job's label. */
export type ActivityKind = "replace" | "upload" | "download" | "scan" | "refresh" | "add" | "work";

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

/** Where the list lives (the scheduler's state) and whether a job runs now. */
export interface ProgressHost {
  get(): readonly ProgressItem[];
  set(entries: readonly ProgressItem[]): void;
  busy(): boolean;
}

export class ProgressList {
  private readonly creeps = new Map<string, ReturnType<typeof setInterval>>();
  /** Position of each entry, by id. */
  private positions = new Map<string, number>();
  /** The job whose entries are shown; 0 for none. */
  private owner = 0;
  private clearTimer: ReturnType<typeof setTimeout> | null = null;
  private clearWhenIdle = false;

  constructor(private readonly host: ProgressHost) {}

  /** `job` shows `entries`, all waiting, in place of whatever was shown. */
  show(job: number, entries: readonly ProgressItem[]): void {
    this.cancelClear();
    this.stopCreeps();
    this.owner = job;
    this.positions = new Map(entries.map((entry, index) => [entry.id, index]));
    this.host.set(entries.map((entry) => ({ ...entry, status: "pending", value: 0 })));
  }

  /** The entry's command started: it creeps until it ends. */
  activate(job: number, id: string): void {
    if (this.owner !== job) return;
    this.update(job, id, { status: "active", value: PROGRESS_START_VALUE });
    this.stopCreep(id);
    this.creeps.set(
      id,
      setInterval(() => {
        const entry = this.entry(id);
        if (entry?.status === "active") this.update(job, id, { value: creep(entry.value) });
      }, CREEP_PERIOD_MS),
    );
  }

  /** The entry ended: done (with the name its answer gave), skipped or failed. */
  end(job: number, id: string, status: "done" | "skipped" | "error", filename?: string): void {
    this.stopCreep(id);
    this.update(job, id, { ...(filename === undefined ? {} : { filename }), status, value: 100 });
  }

  /** A job ended: its list goes a moment later, another job's list as soon as no job runs. */
  jobEnded(job: number): void {
    this.stopCreeps();
    if (this.owner === job) this.scheduleClear();
    else if (this.clearWhenIdle) this.clear();
  }

  dispose(): void {
    this.stopCreeps();
    this.cancelClear();
  }

  private entry(id: string): ProgressItem | undefined {
    const at = this.positions.get(id);
    return at === undefined ? undefined : this.host.get()[at];
  }

  // One entry changes; the others keep their records, so only its row draws again.
  private update(job: number, id: string, change: Partial<ProgressItem>): void {
    if (this.owner !== job) return;
    const at = this.positions.get(id);
    const entries = this.host.get();
    const entry = at === undefined ? undefined : entries[at];
    if (at === undefined || !entry) return;
    const next = entries.slice();
    next[at] = { ...entry, ...change };
    this.host.set(next);
  }

  private scheduleClear(): void {
    this.cancelClear();
    this.clearTimer = setTimeout(() => {
      this.clearTimer = null;
      // Busy again: the list goes as soon as that work ends, never stays for good.
      if (this.host.busy()) this.clearWhenIdle = true;
      else this.clear();
    }, CLEAR_DELAY_MS);
  }

  private clear(): void {
    this.clearWhenIdle = false;
    this.owner = 0;
    this.positions = new Map();
    this.host.set([]);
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
