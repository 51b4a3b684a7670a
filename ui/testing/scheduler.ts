// A scheduler for unit tests of the user's jobs alone: no site pulses.
import { Scheduler, type SchedulerHost } from "@/site/scheduler";

export function jobsOnly(host: Partial<SchedulerHost> = {}): Scheduler {
  return new Scheduler({
    activeSiteId: () => "",
    epoch: () => 0,
    dialogOpen: () => false,
    runPulse: async () => undefined,
    changed: () => undefined,
    pulseEnded: () => undefined,
    ...host,
  });
}
