// Progress runs: a job that works through files one command at a time, with
// the per-file list shown in the sync activity popover. The list itself
// belongs to the job (site/runs.ts): each entry waits, runs with a creeping
// bar, and ends done, skipped (nothing was left to do) or failed.

import type { MediaItem } from "@/lib/types";
import type { JobHandle, ProgressAction, ProgressItem } from "@/site/scheduler";

export function progressEntry(item: Pick<MediaItem, "id" | "filename">, action: ProgressAction): ProgressItem {
  return { id: item.id, filename: item.filename, action, status: "pending", value: 0 };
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
 * Works through `entries` one at a time as part of `job`. With no entries
 * nothing happens and 0 is returned. `work` answers the entry's new record,
 * or null when there was nothing left to do for it (it is marked skipped and
 * not counted). `before` runs after the entries are shown and before the
 * first one starts (used to wait for a running pulse). A failure rejects
 * with a ProgressRunError carrying the number of files done before it.
 */
export async function runProgress(
  job: JobHandle,
  entries: readonly ProgressItem[],
  work: (entry: ProgressItem) => Promise<MediaItem | null>,
  { before }: { before?: () => Promise<void> } = {},
): Promise<number> {
  if (entries.length === 0) return 0;
  job.showProgress(entries);
  if (before) await before();
  let done = 0;
  for (const entry of entries) {
    job.activate(entry.id);
    let item: MediaItem | null;
    try {
      item = await work(entry);
    } catch (error) {
      job.fail(entry.id);
      throw new ProgressRunError(error instanceof Error ? error.message : String(error), done);
    }
    if (item) {
      job.done(entry.id, item.filename);
      done += 1;
    } else {
      job.skip(entry.id);
    }
  }
  return done;
}
