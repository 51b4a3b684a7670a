import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { creep, RunCoordinator, type JobHandle, type ProgressItem } from "./runs";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function coordinator() {
  const changes: string[] = [];
  const runs = new RunCoordinator({ changed: () => changes.push(runs.canPulse() ? "free" : "taken") });
  const view = () => runs.state.getState().progress.map((entry) => `${entry.id}:${entry.status}:${entry.value}`);
  return { runs, changes, view };
}

const entry = (id: string): ProgressItem => ({ id, filename: `${id}.jpg`, action: "download", status: "pending", value: 0 });

/** A job that does nothing until the test lets it end; `job` is its handle. */
function openJob(runs: RunCoordinator, siteId = "s", label = "Downloading remote-only media") {
  let end!: () => void;
  let job!: JobHandle;
  const run = runs.user(
    siteId,
    label,
    "download",
    (handle) => {
      job = handle;
      return new Promise<string>((resolve) => (end = () => resolve("done")));
    },
    { waitForPulse: false },
  );
  return { run, end: () => end(), job: () => job };
}

describe("who runs", () => {
  it("a user job makes the page busy from the call until it ends, and a second one is refused meanwhile", async () => {
    const { runs, changes } = coordinator();
    const first = openJob(runs);
    expect(runs.state.getState().job).toMatchObject({ siteId: "s", label: "Downloading remote-only media", activity: "download" });
    // Choosing a site now would be a second job: it never runs, and the first keeps its label.
    const load = vi.fn(async () => "loaded");
    await expect(runs.user("t", "Loading media", "work", load)).resolves.toBeUndefined();
    expect(load).not.toHaveBeenCalled();
    expect(runs.state.getState().job?.label).toBe("Downloading remote-only media");
    expect(runs.beginPulse("local", "s")).toBeNull();

    await vi.advanceTimersByTimeAsync(0);
    first.end();
    await expect(first.run).resolves.toBe("done");
    expect(runs.busy()).toBe(false);
    expect(changes).toEqual(["free"]);
  });

  it("a job ends on failure too, and its step names what runs now", async () => {
    const { runs } = coordinator();
    const labels: string[] = [];
    const failing = runs.user("s", "Connecting WordPress", "work", async (job) => {
      job.step("Refreshing WordPress media", "refresh");
      labels.push(`${runs.state.getState().job?.label} (${runs.state.getState().job?.activity})`);
      throw new Error("WordPress returned HTTP 500: down");
    });
    await expect(failing).rejects.toThrow("HTTP 500");
    expect(labels).toEqual(["Refreshing WordPress media (refresh)"]);
    expect(runs.busy()).toBe(false);
  });

  it("a user job waits for a running pulse unless told not to; a pulse starts only between jobs and without holds", async () => {
    const { runs, changes } = coordinator();
    const pulse = runs.beginPulse("remote", "s");
    expect(pulse).not.toBeNull();
    expect(runs.beginPulse("local", "s")).toBeNull();
    const started: string[] = [];
    const waiting = runs.user("s", "Uploading local changes", "upload", async () => void started.push("upload"));
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual([]);
    pulse?.end();
    await waiting;
    expect(started).toEqual(["upload"]);

    const again = runs.beginPulse("local", "s");
    await runs.user("s", "Loading media", "work", async () => void started.push("load"), { waitForPulse: false });
    expect(started).toEqual(["upload", "load"]);
    again?.end();

    runs.setHold("conversion", true);
    expect(runs.canPulse()).toBe(false);
    runs.setHold("conversion", false);
    expect(runs.canPulse()).toBe(true);
    // Each end and each lifted hold is heard; a pulse may start only at the "free" ones.
    expect(changes).toEqual(["taken", "free", "taken", "free", "free"]);
  });
});

describe("progress of a job", () => {
  it("creeps by 8 to 76 in eight steps, then by 2, and holds at 92 from the sixteenth step", () => {
    const values: number[] = [];
    let value = 12;
    for (let step = 0; step < 18; step += 1) values.push((value = creep(value)));
    expect(values).toEqual([20, 28, 36, 44, 52, 60, 68, 76, 78, 80, 82, 84, 86, 88, 90, 92, 92, 92]);
  });

  it("creeps the active entry every 700 ms, changes only that entry's record, and ends each entry as told", async () => {
    const { runs, view } = coordinator();
    const open = openJob(runs);
    open.job().showProgress([entry("a"), entry("b"), entry("c")]);
    open.job().activate("a");
    const waiting = runs.state.getState().progress;
    await vi.advanceTimersByTimeAsync(700 * 8);
    expect(view()).toEqual(["a:active:76", "b:pending:0", "c:pending:0"]);
    expect(runs.state.getState().progress[1]).toBe(waiting[1]);
    await vi.advanceTimersByTimeAsync(11_200);
    expect(view()[0]).toBe("a:active:92");
    open.job().done("a", "a-1.jpg");
    open.job().skip("b");
    open.job().activate("c");
    open.job().fail("c");
    expect(view()).toEqual(["a:done:100", "b:skipped:100", "c:error:100"]);
    expect(runs.state.getState().progress[0]?.filename).toBe("a-1.jpg");
    open.end();
    await open.run;
    expect(vi.getTimerCount()).toBe(1); // only the clearing is left
  });

  it("empties the list 1400 ms after its job, or once the page is idle when another job runs then", async () => {
    const { runs, view } = coordinator();
    const first = openJob(runs);
    first.job().showProgress([entry("a")]);
    first.end();
    await first.run;
    await vi.advanceTimersByTimeAsync(1399);
    expect(view()).toEqual(["a:pending:0"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(view()).toEqual([]);

    const second = openJob(runs);
    second.job().showProgress([entry("b")]);
    second.end();
    await second.run;
    const refresh = openJob(runs, "s", "Refreshing WordPress media");
    await vi.advanceTimersByTimeAsync(5000);
    expect(view()).toEqual(["b:pending:0"]);
    refresh.end();
    await refresh.run;
    expect(view()).toEqual([]);
  });

  it("lets a new run keep its own list", async () => {
    const { runs, view } = coordinator();
    const first = openJob(runs);
    first.job().showProgress([entry("a")]);
    first.end();
    await first.run;
    const second = openJob(runs, "s", "Uploading local changes");
    second.job().showProgress([entry("b")]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(view()).toEqual(["b:pending:0"]);
    // The first job's handle no longer reaches the list.
    first.job().fail("a");
    expect(view()).toEqual(["b:pending:0"]);
    second.end();
    await second.run;
  });
});
