// Progress runs: the per-file list shown in the sync activity popover while
// a run the user started works through its files one command at a time.
//
// Use from any feature that sends files one by one (downloads, uploads,
// replacements, selection actions):
//
//   const done = await runProgress(syncEngine.progress, "Uploading local changes", entries,
//     (entry) => runCommand("upload_media", { siteId, mediaItemId: entry.id }, "Uploading media", { quiet: true }),
//     { kind: "upload", before: () => syncEngine.waitForPulses() });
//
// runProgress sets the busy label to the title, shows the entries as
// "Waiting", marks each active (with a creeping bar), done or failed, merges
// each returned item into the media list, and clears the list 1400 ms after
// the run (or when the page is next idle). A failure rejects with a
// ProgressRunError carrying the number of files done before it.
//
// For runs that need more control the same steps are available one by one
// on ProgressRuns: start(title, entries), activate(id), done(id, item),
// fail(id), finish().

import type { MediaItem } from "@/lib/types";
import type { ActivityKind } from "./current-activity";

export type ProgressAction = "download" | "replace" | "upload" | "work";
export type ProgressStatus = "pending" | "active" | "done" | "error";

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

export function progressEntry(item: Pick<MediaItem, "id" | "filename">, action: ProgressAction): ProgressItem {
  return { id: item.id, filename: item.filename, action, status: "pending", value: 0 };
}

/** What a progress run reads and writes outside itself. */
export interface ProgressHost {
  getItems(): ProgressItem[];
  setItems(items: ProgressItem[]): void;
  setBusy(label: string, kind: ActivityKind): void;
  isBusy(): boolean;
  mergeItem(item: MediaItem): void;
}

export class ProgressRuns {
  private readonly creeps = new Map<string, ReturnType<typeof setInterval>>();
  private clearTimer: ReturnType<typeof setTimeout> | null = null;
  private clearWhenIdle = false;

  constructor(private readonly host: ProgressHost) {}

  /** `kind` is what the activity indicator shows for the title. */
  start(title: string, entries: ProgressItem[], kind: ActivityKind = "work"): void {
    this.host.setBusy(title, kind);
    this.cancelClear();
    this.stopCreeps();
    this.host.setItems(entries.map((entry) => ({ ...entry, status: "pending", value: 0 })));
  }

  activate(id: string): void {
    this.update(id, { status: "active", value: PROGRESS_START_VALUE });
    this.stopCreep(id);
    this.creeps.set(
      id,
      setInterval(() => {
        const entry = this.host.getItems().find((candidate) => candidate.id === id);
        if (entry?.status === "active") this.update(id, { value: creep(entry.value) });
      }, CREEP_PERIOD_MS),
    );
  }

  /** `item` is the command's answer; null when the entry needed no call. */
  done(id: string, item: MediaItem | null): void {
    this.stopCreep(id);
    if (item) this.host.mergeItem(item);
    this.update(id, { ...(item ? { filename: item.filename } : {}), status: "done", value: 100 });
  }

  fail(id: string): void {
    this.stopCreep(id);
    this.update(id, { status: "error", value: 100 });
  }

  finish(): void {
    this.stopCreeps();
    this.host.setBusy("", "work");
    this.scheduleClear();
  }

  /** Call whenever the page becomes idle: a clearing that found it busy happens now. */
  onIdle(): void {
    if (!this.clearWhenIdle || this.host.isBusy()) return;
    this.clearWhenIdle = false;
    this.host.setItems([]);
  }

  dispose(): void {
    this.cancelClear();
    this.stopCreeps();
  }

  private scheduleClear(): void {
    this.cancelClear();
    this.clearTimer = setTimeout(() => {
      this.clearTimer = null;
      // Busy again: the list goes as soon as that work ends, never stays for good.
      if (this.host.isBusy()) this.clearWhenIdle = true;
      else this.host.setItems([]);
    }, CLEAR_DELAY_MS);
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

  private update(id: string, change: Partial<ProgressItem>): void {
    this.host.setItems(this.host.getItems().map((entry) => (entry.id === id ? { ...entry, ...change } : entry)));
  }
}

export class ProgressRunError extends Error {
  constructor(
    message: string,
    /** Files finished before the failure. */
    readonly done: number,
  ) {
    super(message);
  }
}

/**
 * Works through `entries` one at a time. With no entries nothing happens and
 * 0 is returned. `work` answers the entry's new record, or null when there
 * was nothing left to do for it (it is marked done all the same). `before` runs after the entries are shown and before the
 * first one starts (used to wait for a running pulse).
 */
export async function runProgress(
  runs: ProgressRuns,
  title: string,
  entries: ProgressItem[],
  work: (entry: ProgressItem) => Promise<MediaItem | null>,
  { before, kind = "work" }: { before?: () => Promise<void>; kind?: ActivityKind } = {},
): Promise<number> {
  if (entries.length === 0) return 0;
  runs.start(title, entries, kind);
  let done = 0;
  try {
    if (before) await before();
    for (const entry of entries) {
      runs.activate(entry.id);
      let item: MediaItem | null;
      try {
        item = await work(entry);
      } catch (error) {
        runs.fail(entry.id);
        throw new ProgressRunError(error instanceof Error ? error.message : String(error), done);
      }
      runs.done(entry.id, item);
      done += 1;
    }
    return done;
  } finally {
    runs.finish();
  }
}
