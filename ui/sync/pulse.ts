// The two repeating pulses that keep the folder and the site in step: the
// local pulse scans the folder, the remote pulse refreshes from WordPress,
// and each then moves files as the site's automatic sync mode says.

import type { AutoSyncMode } from "@/lib/types";
import type { PulseKind } from "@/site/runs";

export type { PulseKind };
export type SyncStep = "scan" | "refresh" | "download" | "upload";

export const LOCAL_PULSE_MS = 5000;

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
  /** A job the user started runs. */
  busy: boolean;
  /** Something holds the pulses back, such as a conversion waiting for the user's answer. */
  held: boolean;
  /** The "Local files removed" dialog is open: a pulse must not change what it shows. */
  removalDialogOpen: boolean;
}

export function pulseAllowed(state: PageState, running: Readonly<Record<PulseKind, boolean>>): boolean {
  return (
    state.activeSiteId !== "" &&
    !state.busy &&
    !state.held &&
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
 * Owns the timers, the running flags and the ticks that wait. A tick that
 * cannot start either waits (at most one per kind) and runs as soon as the
 * guard allows, or is dropped. A remote tick waits, since the two periods
 * share multiples of 5 s and the remote tick would otherwise always meet a
 * running local pulse. A local tick waits for a running pulse but is dropped
 * when the page is busy or held (the next one comes in 5 s). A pulse asked
 * for outside the timers (after a site choice) waits. When both kinds wait,
 * the one that did not run last goes first: a pulse longer than its period
 * cannot keep the other kind from running.
 */
export class PulseScheduler {
  readonly running: Record<PulseKind, boolean> = { local: false, remote: false };
  private readonly waiting: Record<PulseKind, boolean> = { local: false, remote: false };
  private lastStarted: PulseKind = "local";
  private localTimer: ReturnType<typeof setInterval> | null = null;
  private remoteTimer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly host: PulseHost) {}

  start(remotePeriodMs: number): void {
    this.stop();
    this.localTimer = setInterval(() => this.tick("local"), LOCAL_PULSE_MS);
    this.remoteTimer = setInterval(() => this.tick("remote"), remotePeriodMs);
  }

  /** Settings applied: the remote period starts over with the period now in force. */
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
    this.waiting.local = false;
    this.waiting.remote = false;
  }

  /** Whether a tick of `kind` waits to run. */
  pending(kind: PulseKind): boolean {
    return this.waiting[kind];
  }

  /** A timer's tick. */
  tick(kind: PulseKind): void {
    this.startOrWait(kind, kind === "remote" || this.onlyPulsesInTheWay());
  }

  /** A pulse asked for now (the local pulse after a site choice): it waits for the guard if it must. */
  request(kind: PulseKind): void {
    this.startOrWait(kind, true);
  }

  /** Something the guard looks at changed: a waiting tick may run now. */
  kick(): void {
    const order = this.lastStarted === "remote" ? (["local", "remote"] as const) : (["remote", "local"] as const);
    for (const kind of order) {
      if (this.waiting[kind] && this.allowed()) {
        this.waiting[kind] = false;
        void this.run(kind);
      }
    }
  }

  private startOrWait(kind: PulseKind, wait: boolean): void {
    this.kick();
    if (this.allowed()) void this.run(kind);
    else if (wait) this.waiting[kind] = true;
  }

  private allowed(): boolean {
    return pulseAllowed(this.host.pageState(), this.running);
  }

  /** Nothing but a running pulse keeps a pulse from starting now. */
  private onlyPulsesInTheWay(): boolean {
    return pulseAllowed(this.host.pageState(), { local: false, remote: false });
  }

  private async run(kind: PulseKind): Promise<void> {
    this.running[kind] = true;
    this.lastStarted = kind;
    try {
      await this.host.runPulse(kind);
    } catch {
      // Pulses are quiet: the next tick tries again.
    } finally {
      // Cleared on every path: a flag left set would stop sync for good.
      this.running[kind] = false;
    }
    this.kick();
  }
}
