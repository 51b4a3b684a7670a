import { describe, expect, it } from "vitest";
import type { SiteSettings } from "@/lib/types";
import { settingsFormOf } from "@/site/settings";
import { effectivePeriodText, formHasChanges, intervalInRange, parseInterval } from "./site-settings";

describe("interval field", () => {
  it.each([
    ["7", 7],
    ["12.9", 12],
    ["-4.7", -4],
    ["", 0],
    ["  60 ", 60],
    ["1e2", 100],
    ["abc", 10],
    ["Infinity", 10],
    ["12abc", 10],
  ])("text %j gives %i when the form holds 10", (text, seconds) => {
    expect(parseInterval(text, 10)).toBe(seconds);
  });

  it.each([
    [0, false],
    [4, false],
    [5, true],
    [7, true],
    [300, true],
    [301, false],
  ])("%i seconds in range: %s", (seconds, inRange) => {
    expect(intervalInRange(seconds)).toBe(inRange);
  });
});

describe("change detection", () => {
  const saved: SiteSettings = {
    site_id: "s",
    auto_sync_mode: "push",
    local_delete_behavior: "ask",
    remote_delete_behavior: "keep_local",
    remote_refresh_interval_seconds: 30,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-02T00:00:00Z",
  };
  const form = settingsFormOf(saved);

  it.each([
    ["the saved values", form, false],
    ["another mode", { ...form, auto_sync_mode: "pull" as const }, true],
    ["another local behaviour", { ...form, local_delete_behavior: "trash_remote" as const }, true],
    ["another remote behaviour", { ...form, remote_delete_behavior: "ask" as const }, true],
    ["another interval", { ...form, remote_refresh_interval_seconds: 31 }, true],
  ])("%s: changes %s", (_name, edited, changed) => {
    expect(formHasChanges(edited, saved)).toBe(changed);
  });

  it("sees no changes without loaded settings", () => {
    expect(formHasChanges({ ...form, auto_sync_mode: "off" }, null)).toBe(false);
  });
});

describe("the period in force", () => {
  it.each([
    [10, { listingMs: 10_000, listingPages: 3, failures: 0 }, null],
    [
      10,
      { listingMs: 101_000, listingPages: 101, failures: 0 },
      "The whole library is listed every 101 seconds (101 listing pages, at most one a second); new uploads and trashed media still show within 10 seconds.",
    ],
    [120, { listingMs: 101_000, listingPages: 101, failures: 0 }, null],
    [10, { listingMs: 40_000, listingPages: 3, failures: 2 }, "For now every 40 seconds: WordPress did not answer the last 2 checks."],
  ])("with %d s saved and %j: %j", (saved, pulses, text) => {
    expect(effectivePeriodText(saved, pulses)).toBe(text);
  });
});
