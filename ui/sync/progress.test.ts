import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaItem } from "@/lib/types";
import { creep, progressEntry, ProgressRunError, ProgressRuns, runProgress, type ProgressItem } from "./progress";

const record = (id: string, filename = `${id}.jpg`) => ({ id, filename, site_id: "s" }) as MediaItem;

function board() {
  const page = { items: [] as ProgressItem[], busy: "", merged: [] as string[] };
  const runs = new ProgressRuns({
    getItems: () => page.items,
    setItems: (items) => {
      page.items = items;
    },
    setBusy: (label) => {
      page.busy = label;
    },
    isBusy: () => page.busy !== "",
    mergeItem: (item) => page.merged.push(item.id),
  });
  const view = () => page.items.map((entry) => `${entry.id}:${entry.status}:${entry.value}`);
  return { page, runs, view };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("creep", () => {
  it("rises by 8 to 76 in eight steps, then by 2, and holds at 92 from the sixteenth step", () => {
    const values: number[] = [];
    let value = 12;
    for (let step = 0; step < 18; step += 1) values.push((value = creep(value)));
    expect(values).toEqual([20, 28, 36, 44, 52, 60, 68, 76, 78, 80, 82, 84, 86, 88, 90, 92, 92, 92]);
  });

  it("creeps an active entry every 700 ms while its command runs", async () => {
    const { runs, view } = board();
    let answer!: (item: MediaItem) => void;
    const run = runProgress(runs, "Downloading remote-only media", [progressEntry(record("a"), "download")], () =>
      new Promise<MediaItem>((resolve) => (answer = resolve)),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(view()).toEqual(["a:active:12"]);
    await vi.advanceTimersByTimeAsync(700 * 8);
    expect(view()).toEqual(["a:active:76"]);
    await vi.advanceTimersByTimeAsync(11_200);
    expect(view()).toEqual(["a:active:92"]);
    answer(record("a", "a-1.jpg"));
    await run;
    expect(view()).toEqual(["a:done:100"]);
    expect(vi.getTimerCount()).toBe(1); // only the clearing is left
  });
});

describe("runProgress", () => {
  it("marks two done, the failing third failed, the rest waiting, and reports what was done", async () => {
    const { page, runs, view } = board();
    const entries = ["a", "b", "c", "d"].map((id) => progressEntry(record(id), "download"));
    const run = runProgress(runs, "Downloading remote-only media", entries, async (entry) => {
      if (entry.id === "c") throw new Error("WordPress returned HTTP 500: oops");
      return record(entry.id);
    });
    await expect(run).rejects.toEqual(new ProgressRunError("WordPress returned HTTP 500: oops", 2));
    expect(view()).toEqual(["a:done:100", "b:done:100", "c:error:100", "d:pending:0"]);
    expect(page.merged).toEqual(["a", "b"]);
    expect(page.busy).toBe("");
  });

  it("marks an entry with nothing left to do done without merging, and takes the returned filename otherwise", async () => {
    const { page, runs } = board();
    const entries = [progressEntry(record("a"), "upload"), progressEntry(record("b"), "upload")];
    await runProgress(runs, "Uploading local changes", entries, async (entry) =>
      entry.id === "a" ? null : record("b", "b-scaled.jpg"),
    );
    expect(page.items.map((entry) => [entry.filename, entry.status])).toEqual([
      ["a.jpg", "done"],
      ["b-scaled.jpg", "done"],
    ]);
    expect(page.merged).toEqual(["b"]);
  });

  it("does nothing without entries", async () => {
    const { page, runs } = board();
    const work = vi.fn();
    await expect(runProgress(runs, "Uploading local changes", [], work)).resolves.toBe(0);
    expect(work).not.toHaveBeenCalled();
    expect(page.busy).toBe("");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("holds the busy label from the start, including the wait before the first entry", async () => {
    const { page, runs, view } = board();
    let release!: () => void;
    const run = runProgress(runs, "Uploading local changes", [progressEntry(record("a"), "upload")], async () => record("a"), {
      before: () => new Promise<void>((resolve) => (release = resolve)),
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.busy).toBe("Uploading local changes");
    expect(view()).toEqual(["a:pending:0"]);
    release();
    await run;
    expect(view()).toEqual(["a:done:100"]);
  });
});

describe("clearing the finished list", () => {
  async function finishedRun() {
    const b = board();
    await runProgress(b.runs, "Downloading remote-only media", [progressEntry(record("a"), "download")], async () =>
      record("a"),
    );
    return b;
  }

  it("empties the list 1400 ms after the run", async () => {
    const { page } = await finishedRun();
    await vi.advanceTimersByTimeAsync(1399);
    expect(page.items).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.items).toEqual([]);
  });

  it("waits for the page to be idle when another task is busy at that moment", async () => {
    const { page, runs } = await finishedRun();
    page.busy = "Refreshing WordPress media";
    await vi.advanceTimersByTimeAsync(5000);
    runs.onIdle(); // still busy
    expect(page.items).toHaveLength(1);
    page.busy = "";
    runs.onIdle();
    expect(page.items).toEqual([]);
  });

  it("lets a new run keep its own list", async () => {
    const { page, runs } = await finishedRun();
    page.busy = "Refreshing WordPress media";
    await vi.advanceTimersByTimeAsync(1400);
    runs.start("Uploading local changes", [progressEntry(record("b"), "upload")]);
    page.busy = "";
    runs.onIdle();
    expect(page.items.map((entry) => entry.id)).toEqual(["b"]);
  });
});
