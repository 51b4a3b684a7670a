import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaItem } from "@/lib/types";
import type { JobHandle } from "@/site/scheduler";
import { jobsOnly } from "@/testing/scheduler";
import { progressEntry, ProgressRunError, runProgress } from "./progress";

const record = (id: string, filename = `${id}.jpg`) => ({ id, filename, site_id: "s" }) as MediaItem;

/** Runs `body` as a job of a fresh coordinator; `view` reads its progress list. */
function board() {
  const runs = jobsOnly();
  const view = () => runs.state.getState().progress.map((entry) => `${entry.id}:${entry.status}:${entry.value}`);
  const inJob = <T>(body: (job: JobHandle) => Promise<T>) =>
    runs.user("s", "Downloading remote-only media", "download", body, { waitForPulse: false });
  return { runs, view, inJob };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("runProgress", () => {
  it("marks two done, the failing third failed, the rest waiting, and reports what was done", async () => {
    const { runs, view, inJob } = board();
    const entries = ["a", "b", "c", "d"].map((id) => progressEntry(record(id), "download"));
    const run = inJob((job) =>
      runProgress(job, entries, async (entry) => {
        if (entry.id === "c") throw new Error("WordPress returned HTTP 500: oops");
        return record(entry.id);
      }),
    );
    await expect(run).rejects.toEqual(new ProgressRunError("WordPress returned HTTP 500: oops", 2));
    expect(view()).toEqual(["a:done:100", "b:done:100", "c:error:100", "d:pending:0"]);
    expect(runs.busy()).toBe(false);
  });

  it("marks an entry with nothing left to do skipped and does not count it, and takes the returned filename otherwise", async () => {
    const { runs, inJob } = board();
    const entries = [progressEntry(record("a"), "upload"), progressEntry(record("b"), "upload")];
    const done = await inJob((job) =>
      runProgress(job, entries, async (entry) => (entry.id === "a" ? null : record("b", "b-scaled.jpg"))),
    );
    expect(done).toBe(1);
    expect(runs.state.getState().progress.map((entry) => [entry.filename, entry.status])).toEqual([
      ["a.jpg", "skipped"],
      ["b-scaled.jpg", "done"],
    ]);
  });

  it("does nothing without entries", async () => {
    const { runs, inJob } = board();
    const work = vi.fn();
    await expect(inJob((job) => runProgress(job, [], work))).resolves.toBe(0);
    expect(work).not.toHaveBeenCalled();
    expect(runs.state.getState().progress).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows the entries waiting from the start, including the wait before the first entry", async () => {
    const { runs, view, inJob } = board();
    let release!: () => void;
    const run = inJob((job) =>
      runProgress(job, [progressEntry(record("a"), "upload")], async () => record("a"), {
        before: () => new Promise<void>((resolve) => (release = resolve)),
      }),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(runs.state.getState().job?.label).toBe("Downloading remote-only media");
    expect(view()).toEqual(["a:pending:0"]);
    release();
    await run;
    expect(view()).toEqual(["a:done:100"]);
  });
});
