// The two repeating pulses that keep the folder and the site in step: the
// local pulse scans the folder, the remote pulse refreshes from WordPress,
// and each then moves files as the site's automatic sync mode says.

import type { AutoSyncMode } from "@/lib/types";

export type PulseKind = "local" | "remote";
export type SyncStep = "scan" | "refresh" | "download" | "upload";

export const LOCAL_PULSE_MS = 5000;
export const DEFAULT_REMOTE_PULSE_MS = 10_000;

export function autoFlags(mode: AutoSyncMode): { push: boolean; pull: boolean } {
  return { push: mode === "push" || mode === "push_pull", pull: mode === "pull" || mode === "push_pull" };
}

/** The steps of one pulse, in order. */
export function pulseSteps(kind: PulseKind, mode: AutoSyncMode): SyncStep[] {
  const { push, pull } = autoFlags(mode);
  if (kind === "local") return push ? ["scan", "upload"] : ["scan"];
  return ["refresh", ...(pull ? (["download"] as const) : []), ...(push ? (["upload"] as const) : [])];
}

/** What the page is doing, as far as starting a pulse is concerned. */
export interface PageState {
  activeSiteId: string;
  busy: boolean;
  /** The conversion dialog is open or a conversion is waiting for an answer. */
  conversionPending: boolean;
  /** The "Local files removed" dialog is open: a pulse must not change what it shows. */
  removalDialogOpen: boolean;
}

export function pulseAllowed(state: PageState, running: Readonly<Record<PulseKind, boolean>>): boolean {
  return (
    state.activeSiteId !== "" &&
    !state.busy &&
    !state.conversionPending &&
    !state.removalDialogOpen &&
    !running.local &&
    !running.remote
  );
}

export interface PulseHost {
  pageState(): PageState;
  /** Runs the pulse's steps; a rejection just ends the pulse. */
  runPulse(kind: PulseKind): Promise<void>;
}

/**
 * Owns the timers and the running flags. A local tick that cannot start is
 * dropped (the next one comes in 5 s); a remote tick that cannot start waits
 * and runs as soon as the guard allows, since the two periods share
 * multiples of 5 s and the remote tick would otherwise always meet a running
 * local pulse.
 */
export class PulseScheduler {
  readonly running: Record<PulseKind, boolean> = { local: false, remote: false };
  private remoteWaiting = false;
  private localTimer: ReturnType<typeof setInterval> | null = null;
  private remoteTimer: ReturnType<typeof setInterval> | null = null;
  private idleWaiters: Array<() => void> = [];

  constructor(private readonly host: PulseHost) {}

  start(remotePeriodMs: number): void {
    this.stop();
    this.localTimer = setInterval(() => this.tick("local"), LOCAL_PULSE_MS);
    this.remoteTimer = setInterval(() => this.tick("remote"), remotePeriodMs);
  }

  /** New settings: the remote period starts over with the period now in force. */
  restartRemote(remotePeriodMs: number): void {
    if (this.remoteTimer === null) return;
    clearInterval(this.remoteTimer);
    this.remoteTimer = setInterval(() => this.tick("remote"), remotePeriodMs);
  }

  stop(): void {
    if (this.localTimer !== null) clearInterval(this.localTimer);
    if (this.remoteTimer !== null) clearInterval(this.remoteTimer);
    this.localTimer = null;
    this.remoteTimer = null;
    this.remoteWaiting = false;
  }

  get remotePending(): boolean {
    return this.remoteWaiting;
  }

  /** A timer tick, or the local pulse asked for right after a site choice. */
  tick(kind: PulseKind): void {
    this.kick();
    if (this.allowed()) {
      void this.run(kind);
    } else if (kind === "remote") {
      this.remoteWaiting = true;
    }
  }

  /** Something the guard looks at changed: a waiting remote tick may run now. */
  kick(): void {
    if (this.remoteWaiting && this.allowed()) {
      this.remoteWaiting = false;
      void this.run("remote");
    }
  }

  /** Resolves once no pulse is running (at once when none is). */
  whenIdle(): Promise<void> {
    if (!this.running.local && !this.running.remote) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private allowed(): boolean {
    return pulseAllowed(this.host.pageState(), this.running);
  }

  private async run(kind: PulseKind): Promise<void> {
    this.running[kind] = true;
    try {
      await this.host.runPulse(kind);
    } catch {
      // Pulses are quiet: the next tick tries again.
    } finally {
      // Cleared on every path: a flag left set would stop sync for good.
      this.running[kind] = false;
    }
    if (!this.running.local && !this.running.remote) {
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (const resolve of waiters) resolve();
    }
    this.kick();
  }
}
