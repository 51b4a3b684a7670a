import { describe, expect, it } from "vitest";
import type { MediaItem, SyncStatus } from "@/lib/types";
import type { SchedulerState } from "@/site/scheduler";
import { newCore, noRemovalHold, type SiteCore } from "@/site/site-state";
import { item, settings } from "@/testing/backend";
import { desktopStatus, siteSyncState, syncStateText, type SiteSyncState } from "./site-status";

const core = (statuses: SyncStatus[], fields: Partial<SiteCore> = {}): SiteCore => ({
  ...newCore("s", statuses.map((status, at) => item(`i${at}`, status)) as MediaItem[], settings("s")),
  ...fields,
});
const idle: Pick<SchedulerState, "job" | "pulse" | "sites"> = { job: null, pulse: null, sites: {} };
const failure = { message: "cURL error 7: Couldn't connect to server", kind: null, since: 0 };
const pulses = { listingMs: 10_000, intervalMs: 10_000, listingPages: 1, failures: 1, failure };

describe("a site's sync state", () => {
  it.each<[string, SiteCore | null, Partial<typeof idle>, string]>([
    ["nothing held yet", null, {}, "Current"],
    ["all in step", core(["synced", "ignored", "trashed"]), {}, "Current"],
    ["differences", core(["synced", "pending_upload", "conflict"]), {}, "2 differences"],
    ["one difference", core(["pending_download"]), {}, "1 difference"],
    ["a removal asking the user", core(["pending_delete"]), {}, "Needs attention"],
    ["a removal answered Not Now", core(["pending_delete"], { dismissedRemovals: ["i0"] }), {}, "1 difference"],
    [
      "a removal the setting handles",
      core(["pending_delete"], { settingsForm: { ...newCore("s", [], settings("s")).settingsForm, local_delete_behavior: "trash_remote" } }),
      {},
      "1 difference",
    ],
    [
      "a removal WordPress refused",
      core(["pending_delete"], {
        settingsForm: { ...newCore("s", [], settings("s")).settingsForm, local_delete_behavior: "trash_remote" },
        removalHold: { ...noRemovalHold, refused: ["i0"] },
      }),
      {},
      "Needs attention",
    ],
    ["a failing pulse", core(["pending_delete"]), { sites: { s: pulses } }, "Error"],
    ["a missing folder", core(["synced"], { missingFolder: "The sync folder /x is missing." }), {}, "Error"],
    ["a pulse that moves files", core(["pending_upload"]), { pulse: { siteId: "s", kind: "local", moving: true } }, "Syncing…"],
    ["a scan alone", core(["synced"]), { pulse: { siteId: "s", kind: "local", moving: false } }, "Current"],
    ["another site's pulse", core(["synced"]), { pulse: { siteId: "t", kind: "remote", moving: true } }, "Current"],
    ["the user's job on it", core(["synced"]), { job: { id: 1, siteId: "s", label: "Loading media", activity: "work" } }, "Syncing…"],
  ])("%s: %s", (_, held, runs, text) => {
    expect(syncStateText(siteSyncState("s", held, { ...idle, ...runs }))).toBe(text);
  });
});

describe("the status icon over all sites", () => {
  const state = (kind: SiteSyncState["kind"]): SiteSyncState =>
    kind === "differences" ? { kind, count: 2 } : kind === "error" || kind === "attention" ? { kind, message: "x" } : { kind };
  it.each<[SiteSyncState["kind"][], number, string]>([
    [[], 0, "current"],
    [["current", "current"], 0, "current"],
    [["current", "differences"], 2, "differences"],
    [["differences", "error"], 2, "attention"],
    [["attention", "current"], 0, "attention"],
    [["error", "syncing"], 0, "syncing"],
  ])("%j with %d differences: %s", (kinds, differences, expected) => {
    expect(desktopStatus(kinds.map(state), differences, true)).toEqual({ state: expected, differences, paused: true });
  });
});
