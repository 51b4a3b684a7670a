import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/command-failure";
import {
  backedOff,
  creep,
  remoteDue,
  Scheduler,
  type JobHandle,
  type ProgressItem,
  type PulseHandle,
  type PulseKind,
  type RemotePace,
  type SchedulerHost,
} from "./scheduler";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

const SECOND = 1000;

describe("pacing", () => {
  it.each([
    [10, 0, 10],
    [10, 1, 20],
    [10, 4, 160],
    [10, 5, 300],
    [10, 9, 300],
    [101, 1, 202],
    [101, 2, 300],
    [400, 3, 400],
  ])("a period of %d s after %d failures is %d s", (period, failures, seconds) => {
    expect(backedOff(period * SECOND, failures)).toBe(seconds * SECOND);
  });

  const pace = (fields: Partial<RemotePace>): RemotePace => ({
    intervalMs: 10 * SECOND,
    lastRemoteEnd: 0,
    lastRefreshEnd: 0,
    listingPages: 3,
    failures: 0,
    ...fields,
  });
  it.each<[string, Partial<RemotePace>, number, { at: number; look: boolean }]>([
    ["before any refresh: a whole listing one interval on", { lastRefreshEnd: null }, 0, { at: 10, look: false }],
    ["a small site: a whole listing every interval", {}, 10, { at: 10, look: false }],
    ["10,000 items: a look 10 s after the last refresh", { listingPages: 101 }, 10, { at: 10, look: true }],
    ["10,000 items: a look after a look", { listingPages: 101, lastRemoteEnd: 90 * SECOND }, 100, { at: 100, look: true }],
    ["10,000 items: the whole listing once 101 s passed", { listingPages: 101, lastRemoteEnd: 100 * SECOND }, 110, { at: 110, look: false }],
    ["two failures: looks and listings back off", { listingPages: 101, failures: 2, lastRemoteEnd: 50 * SECOND }, 90, { at: 90, look: true }],
  ])("%s", (_, fields, now, due) => {
    expect(remoteDue(pace(fields), now * SECOND)).toEqual({ at: due.at * SECOND, look: due.look });
  });
});

/**
 * A scheduler over a host whose pulses take `ms` of fake time. A remote
 * pulse that does not only look ends with a refresh that read the site's
 * `pages`; the pulses in `failing` ("site kind") fail.
 */
function harness({ ms = 100, active = "a", pages = {} as Record<string, number> } = {}) {
  const log: Array<{ siteId: string; kind: PulseKind; look: boolean; at: number }> = [];
  let running = 0;
  let most = 0;
  const failing = new Map<string, CommandFailure>();
  const epochs = new Map<string, number>();
  const dialogs = new Set<string>();
  const handles: PulseHandle[] = [];
  const host: SchedulerHost = {
    activeSiteId: () => active,
    epoch: (siteId) => epochs.get(siteId) ?? 0,
    dialogOpen: (siteId) => dialogs.has(siteId),
    runPulse: async (pulse) => {
      handles.push(pulse);
      log.push({ siteId: pulse.siteId, kind: pulse.kind, look: pulse.lookFirst, at: Date.now() });
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, ms));
      running -= 1;
      const failure = failing.get(`${pulse.siteId} ${pulse.kind}`);
      if (failure) throw failure;
      if (pulse.kind === "remote" && !pulse.lookFirst) scheduler.refreshed(pulse.siteId, pages[pulse.siteId] ?? 3);
    },
    changed: () => undefined,
    pulseEnded: () => undefined,
  };
  const scheduler = new Scheduler(host);
  const of = (siteId: string, kind?: PulseKind) =>
    log.filter((entry) => entry.siteId === siteId && (kind === undefined || entry.kind === kind));
  return {
    scheduler,
    log,
    of,
    failing,
    epochs,
    dialogs,
    handles,
    most: () => most,
    setActive: (siteId: string) => void (active = siteId),
  };
}

// In whole seconds: a pulse of no work still takes the millisecond a timer of 0 takes.
const gaps = (times: number[]) => times.slice(1).map((at, index) => Math.round((at - (times[index] as number)) / SECOND));

describe("the pulses of every site", () => {
  it("serve every site, one pulse at a time, the active site first and the others in turn", async () => {
    const { scheduler, log, of, most } = harness({ active: "b" });
    scheduler.setSites(["a", "b", "c"]);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(5 * SECOND + 350);
    expect(log.map((entry) => entry.siteId)).toEqual(["b", "a", "c"]);
    await vi.advanceTimersByTimeAsync(55 * SECOND);
    expect(most()).toBe(1);
    for (const siteId of ["a", "b", "c"]) {
      expect(of(siteId, "local").length).toBeGreaterThanOrEqual(10);
      expect(of(siteId, "remote").length).toBeGreaterThanOrEqual(5);
    }
    scheduler.dispose();
  });

  it("list a 10,000-item site whole about every 101 s with looks between, under 120 requests a minute", async () => {
    const { scheduler, of } = harness({ ms: 0, pages: { big: 101, small: 3 } });
    scheduler.setSites(["big", "small"]);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(15 * 60 * SECOND);
    const listings = of("big", "remote").filter((entry) => !entry.look);
    const looks = of("big", "remote").filter((entry) => entry.look);
    for (const gap of gaps(listings.map((entry) => entry.at))) expect(gap).toBeGreaterThanOrEqual(101);
    for (const gap of gaps(of("big", "remote").map((entry) => entry.at))) expect(gap).toBeLessThanOrEqual(10.1);
    const perMinute = (listings.length * 101 + looks.length * 2) / 15;
    expect(perMinute).toBeLessThanOrEqual(120);
    // A small site is listed whole at its interval, as before.
    expect(of("small", "remote").every((entry) => !entry.look)).toBe(true);
    expect(of("small", "remote").length).toBeGreaterThanOrEqual(85);
    scheduler.dispose();
  });

  it("back off a site whose pulses keep failing, up to 5 minutes, until a success or the user's job", async () => {
    const { scheduler, of, failing } = harness({ ms: 0 });
    scheduler.setSites(["a"]);
    scheduler.settingsApplied("a", 10);
    failing.set("a remote", new CommandFailure("cURL error 7: Couldn't connect to server"));
    scheduler.start();
    await vi.advanceTimersByTimeAsync(1400 * SECOND);
    const remote = () => of("a", "remote").map((entry) => entry.at);
    expect(gaps(remote())).toEqual([20, 40, 80, 160, 300, 300, 300]);
    expect(scheduler.state.getState().sites.a?.failure?.message).toBe("cURL error 7: Couldn't connect to server");

    // The site answers again: back to 10 s.
    failing.delete("a remote");
    await vi.advanceTimersByTimeAsync(300 * SECOND);
    const after = remote().length;
    await vi.advanceTimersByTimeAsync(30 * SECOND);
    expect(gaps(remote().slice(after - 1))).toEqual([10, 10, 10]);
    expect(scheduler.state.getState().sites.a?.failure).toBeNull();

    // Failing again, then a job of the user on the site.
    failing.set("a remote", new CommandFailure("WordPress returned HTTP 503 Service Unavailable: busy"));
    await vi.advanceTimersByTimeAsync(70 * SECOND);
    const failed = remote().length;
    await scheduler.user("a", "Refreshing WordPress media", "refresh", async () => undefined);
    failing.delete("a remote");
    await vi.advanceTimersByTimeAsync(80 * SECOND);
    expect(gaps(remote().slice(failed - 1))[0]).toBeLessThanOrEqual(10);
    scheduler.dispose();
  });

  it("back off local pulses that fail on WordPress, but no pulse refused for a missing folder", async () => {
    const { scheduler, of, failing } = harness({ ms: 0 });
    scheduler.setSites(["a", "b"]);
    failing.set("a local", new CommandFailure("The sync folder /mnt/a is missing.", "missing_folder"));
    failing.set("a remote", new CommandFailure("The sync folder /mnt/a is missing.", "missing_folder"));
    failing.set("b local", new CommandFailure("WordPress returned HTTP 500 Internal Server Error: oops"));
    scheduler.start();
    await vi.advanceTimersByTimeAsync(80 * SECOND);
    expect(gaps(of("a", "local").map((entry) => entry.at)).every((gap) => gap === 5)).toBe(true);
    expect(gaps(of("a", "remote").map((entry) => entry.at)).every((gap) => gap === 10)).toBe(true);
    expect(gaps(of("b", "local").map((entry) => entry.at))).toEqual([10, 20, 40]);
    expect(scheduler.state.getState().sites.a?.failure?.kind).toBe("missing_folder");
    scheduler.dispose();
  });

  it("never start beside the user's job, and the job waits for the running pulse", async () => {
    const { scheduler, log } = harness({ ms: 2 * SECOND });
    scheduler.setSites(["a"]);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(5 * SECOND + 500);
    expect(scheduler.state.getState().pulse?.kind).toBe("local");
    const started: number[] = [];
    let release!: () => void;
    const job = scheduler.user("a", "Uploading local changes", "upload", async () => {
      started.push(Date.now());
      await new Promise<void>((resolve) => (release = resolve));
    });
    expect(scheduler.busy()).toBe(true);
    await vi.advanceTimersByTimeAsync(1500);
    expect(started).toEqual([7000]);
    await vi.advanceTimersByTimeAsync(30 * SECOND);
    expect(log).toHaveLength(1);
    release();
    await job;
    await vi.advanceTimersByTimeAsync(0);
    // What fell due meanwhile runs once the job is done.
    expect(log.length).toBeGreaterThan(1);
    scheduler.dispose();
  });

  it("hold back: the conversion all sites, the removal dialog its own site, the pause every pulse but not the user's jobs", async () => {
    const { scheduler, of, dialogs } = harness({ ms: 0 });
    scheduler.setSites(["a", "b"]);
    scheduler.start();
    scheduler.setHold("conversion", true);
    await vi.advanceTimersByTimeAsync(20 * SECOND);
    expect(of("a").length + of("b").length).toBe(0);
    scheduler.setHold("conversion", false);
    await vi.advanceTimersByTimeAsync(0);
    expect(of("a")).not.toHaveLength(0);

    dialogs.add("a");
    const [a, b] = [of("a").length, of("b").length];
    await vi.advanceTimersByTimeAsync(20 * SECOND);
    expect([of("a").length - a, of("b").length - b > 0]).toEqual([0, true]);
    dialogs.delete("a");
    scheduler.kick();

    scheduler.setPaused(true);
    await vi.advanceTimersByTimeAsync(0);
    const before = of("a").length + of("b").length;
    await vi.advanceTimersByTimeAsync(60 * SECOND);
    expect(of("a").length + of("b").length).toBe(before);
    await expect(scheduler.user("a", "Saving metadata", "work", async () => "saved")).resolves.toBe("saved");
    scheduler.setPaused(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(of("a").length + of("b").length).toBeGreaterThan(before);
    scheduler.dispose();
  });

  it("run a pulse asked for before the timers', and tell a pulse it is no longer current once its site was rebuilt", async () => {
    const { scheduler, log, epochs, handles } = harness({ ms: SECOND });
    scheduler.setSites(["a", "b"]);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(5 * SECOND + 500);
    // Asked for while a's timed pulse runs, b's local pulse due as well.
    scheduler.request("b", "removals");
    scheduler.request("a", "local");
    epochs.set("a", 1);
    expect(handles[0]?.current()).toBe(false);
    await vi.advanceTimersByTimeAsync(3 * SECOND);
    expect(log.map((entry) => `${entry.siteId} ${entry.kind}`)).toEqual(["a local", "a local", "b removals", "b local"]);
    expect(handles[1]?.current()).toBe(true);
    scheduler.dispose();
  });
});

// --- the user's job and its progress --------------------------------------------------

function scheduler() {
  const changes: string[] = [];
  const host: SchedulerHost = {
    activeSiteId: () => "s",
    epoch: () => 0,
    dialogOpen: () => false,
    runPulse: async () => undefined,
    changed: () => changes.push(scheduler.busy() ? "busy" : "free"),
    pulseEnded: () => undefined,
  };
  const scheduler = new Scheduler(host);
  const view = () => scheduler.state.getState().progress.map((entry) => `${entry.id}:${entry.status}:${entry.value}`);
  return { runs: scheduler, changes, view };
}

const entry = (id: string): ProgressItem => ({ id, filename: `${id}.jpg`, action: "download", status: "pending", value: 0 });

/** A job that does nothing until the test lets it end; `job` is its handle. */
function openJob(runs: Scheduler, siteId = "s", label = "Downloading remote-only media") {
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

describe("the user's job", () => {
  it("makes the page busy from the call until it ends, and a second one is refused meanwhile", async () => {
    const { runs, changes } = scheduler();
    const first = openJob(runs);
    expect(runs.state.getState().job).toMatchObject({ siteId: "s", label: "Downloading remote-only media", activity: "download" });
    // Choosing a site now would be a second job: it never runs, and the first keeps its label.
    const load = vi.fn(async () => "loaded");
    await expect(runs.user("t", "Loading media", "work", load)).resolves.toBeUndefined();
    expect(load).not.toHaveBeenCalled();
    expect(runs.state.getState().job?.label).toBe("Downloading remote-only media");

    await vi.advanceTimersByTimeAsync(0);
    first.end();
    await expect(first.run).resolves.toBe("done");
    expect(runs.busy()).toBe(false);
    expect(changes).toEqual(["free"]);
  });

  it("ends on failure too, and its step names what runs now", async () => {
    const { runs } = scheduler();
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
});

describe("progress of a job", () => {
  it("creeps by 8 to 76 in eight steps, then by 2, and holds at 92 from the sixteenth step", () => {
    const values: number[] = [];
    let value = 12;
    for (let step = 0; step < 18; step += 1) values.push((value = creep(value)));
    expect(values).toEqual([20, 28, 36, 44, 52, 60, 68, 76, 78, 80, 82, 84, 86, 88, 90, 92, 92, 92]);
  });

  it("creeps the active entry every 700 ms, changes only that entry's record, and ends each entry as told", async () => {
    const { runs, view } = scheduler();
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
    const { runs, view } = scheduler();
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
    const { runs, view } = scheduler();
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
