import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AutoSyncMode } from "@/lib/types";
import { pulseAllowed, PulseScheduler, pulseSteps, type PageState, type PulseKind } from "./pulse";

describe("pulse steps by mode", () => {
  it.each<[AutoSyncMode, string, string]>([
    ["off", "scan", "refresh"],
    ["push", "scan upload", "refresh upload"],
    ["pull", "scan", "refresh download"],
    ["push_pull", "scan upload", "refresh download upload"],
  ])("%s: local %s, remote %s", (mode, local, remote) => {
    expect(pulseSteps("local", mode).join(" ")).toBe(local);
    expect(pulseSteps("remote", mode).join(" ")).toBe(remote);
  });
});

describe("pulse guard", () => {
  const idle: PageState = { activeSiteId: "s", busy: false, held: false, removalDialogOpen: false };
  const none = { local: false, remote: false };
  it.each<[string, Partial<PageState>, Partial<typeof none>, boolean]>([
    ["an idle page with a site", {}, {}, true],
    ["no active site", { activeSiteId: "" }, {}, false],
    ["a busy page", { busy: true }, {}, false],
    ["a hold such as a pending conversion", { held: true }, {}, false],
    ["the removal dialog open", { removalDialogOpen: true }, {}, false],
    ["a running local pulse", {}, { local: true }, false],
    ["a running remote pulse", {}, { remote: true }, false],
  ])("with %s: %s", (_, page, running, allowed) => {
    expect(pulseAllowed({ ...idle, ...page }, { ...none, ...running })).toBe(allowed);
  });
});

describe("pulse scheduler", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** Pulses that each take `ms` of fake time (or that of their kind); `fail` makes them reject. */
  function scheduler({ ms = 1000 as number | Record<PulseKind, number>, fail = false } = {}) {
    const page: PageState = { activeSiteId: "s", busy: false, held: false, removalDialogOpen: false };
    const started: Array<[PulseKind, number]> = [];
    const pulses = new PulseScheduler({
      pageState: () => page,
      runPulse: async (kind) => {
        started.push([kind, Date.now()]);
        await new Promise((resolve) => setTimeout(resolve, typeof ms === "number" ? ms : ms[kind]));
        if (fail) throw new Error("cURL error 7: Couldn't connect to server");
      },
    });
    vi.setSystemTime(0);
    return { page, started, pulses };
  }

  it("runs the remote pulse every period although each remote tick meets a running local pulse", async () => {
    const { started, pulses } = scheduler();
    pulses.start(10_000);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(started).toEqual([
      ["local", 5000],
      ["local", 10_000],
      ["remote", 11_000],
      ["local", 15_000],
      ["local", 20_000],
      ["remote", 21_000],
      ["local", 25_000],
      ["local", 30_000],
    ]);
    pulses.stop();
  });

  it("keeps at most one remote tick waiting, and drops local ticks that cannot start", async () => {
    const { page, started, pulses } = scheduler();
    page.busy = true;
    pulses.start(5000);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(started).toEqual([]);
    page.busy = false;
    pulses.kick();
    await vi.advanceTimersByTimeAsync(1000);
    expect(started).toEqual([["remote", 20_000]]);
    pulses.stop();
  });

  it("alternates with a remote pulse that always outlasts its period, one waiting tick of each kind", async () => {
    const { started, pulses } = scheduler({ ms: { local: 1000, remote: 15_000 } });
    pulses.start(10_000);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(started).toEqual([
      ["local", 5000],
      ["local", 10_000],
      ["remote", 11_000],
      // Three local and two remote ticks came during each remote pulse: one of each waited.
      ["local", 26_000],
      ["remote", 27_000],
      ["local", 42_000],
      ["remote", 43_000],
      ["local", 58_000],
      ["remote", 59_000],
    ]);
    pulses.stop();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(started).toHaveLength(9);
  });

  it("lets a waiting remote tick run after a local pulse that outlasts its period", async () => {
    const { started, pulses } = scheduler({ ms: { local: 12_000, remote: 1000 } });
    pulses.start(10_000);
    await vi.advanceTimersByTimeAsync(35_000);
    expect(started).toEqual([
      ["local", 5000],
      ["remote", 17_000],
      ["local", 18_000],
      ["remote", 30_000],
      ["local", 31_000],
    ]);
    pulses.stop();
  });

  it("keeps pulsing after failures", async () => {
    const { started, pulses } = scheduler({ fail: true });
    pulses.start(10_000);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(started.map(([kind]) => kind)).toEqual(["local", "local", "remote", "local", "local"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(started.map(([kind]) => kind).slice(5)).toEqual(["remote"]);
    expect(pulses.running).toEqual({ local: false, remote: false });
    pulses.stop();
  });

  it("restarts the remote period when settings are applied, and only once started", async () => {
    const { started, pulses } = scheduler({ ms: 0 });
    pulses.restartRemote(30_000); // not started: nothing to restart
    await vi.advanceTimersByTimeAsync(60_000);
    expect(started).toEqual([]);
    pulses.start(10_000);
    await vi.advanceTimersByTimeAsync(8000);
    pulses.restartRemote(30_000);
    await vi.advanceTimersByTimeAsync(40_000);
    expect(started.filter(([kind]) => kind === "remote").map(([, at]) => at)).toEqual([98_000]);
    pulses.stop();
  });

  it("runs a pulse asked for outside the timers as soon as the guard allows, but drops a local timer tick", async () => {
    const { page, started, pulses } = scheduler();
    page.busy = true;
    pulses.tick("local");
    pulses.request("local");
    expect(pulses.pending("local")).toBe(true);
    page.busy = false;
    pulses.kick();
    await vi.advanceTimersByTimeAsync(1000);
    expect(started).toEqual([["local", 0]]);
    expect(pulses.pending("local")).toBe(false);
  });
});
