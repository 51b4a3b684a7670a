import { Activity, ArchiveRestore, CloudUpload, FilePlus2, FileX2, Replace, Trash2, TriangleAlert } from "lucide-react";
import { describe, expect, it } from "vitest";
import { defaultEventFilters, eventRequest, hasActiveFilter } from "@/site/events";
import { pagerTarget, rangeText } from "./events";
import { eventPresentation, formatEventTime } from "./presentation";

describe("event request", () => {
  it("sends the page, 25 per page, the trimmed search and both filters", () => {
    expect(eventRequest("s1", 3, { query: "  Trash photo \t", source: "remote", action: "trashed" })).toEqual({
      siteId: "s1",
      page: 3,
      perPage: 25,
      query: "Trash photo",
      source: "remote",
      action: "trashed",
    });
  });

  it.each([
    ["no filter", defaultEventFilters, false],
    ["only spaces", { ...defaultEventFilters, query: "   " }, false],
    ["a search", { ...defaultEventFilters, query: " a " }, true],
    ["a location", { ...defaultEventFilters, source: "local" as const }, true],
    ["a change type", { ...defaultEventFilters, action: "deleted" as const }, true],
  ])("%s: filter active is %s", (_name, filters, active) => {
    expect(hasActiveFilter(filters)).toBe(active);
    if (filters.query.trim() === "") expect(eventRequest("s", 1, filters).query).toBe("");
  });
});

describe("range text and pager", () => {
  it.each([
    [1, 0, "No changes"],
    [1, 1, "1-1 of 1"],
    [1, 25, "1-25 of 25"],
    [1, 26, "1-25 of 26"],
    [2, 26, "26-26 of 26"],
    [3, 60, "51-60 of 60"],
  ])("page %i of a total of %i reads %s", (page, total, text) => {
    expect(rangeText(page, total)).toBe(text);
  });

  it.each([
    [1, 1, -1, null],
    [1, 1, 1, null],
    [1, 2, 1, 2],
    [2, 2, 1, null],
    [2, 2, -1, 1],
    // A page left behind by a shrunken total goes back inside the range.
    [5, 3, 1, 3],
    [5, 3, -1, 3],
  ] as const)("page %i of %i, step %i, goes to %s", (page, pages, step, target) => {
    expect(pagerTarget(page, pages, step)).toBe(target);
  });
});

describe("event presentation", () => {
  const ok = (event_type: string) => eventPresentation({ event_type, status: "success" });

  it.each([
    ["local_media_added", "Added locally", FilePlus2, "Local"],
    ["local_replaced", "Replaced locally", Replace, "Local"],
    ["local_media_removed", "Removed locally", FileX2, "Local"],
    ["local_delete_detected", "Local deletion detected", FileX2, "Local"],
    ["local_copy_deleted", "Local copy deleted", Trash2, "Local"],
    ["remote_media_added", "New in WordPress", FilePlus2, "WordPress"],
    ["remote_replaced", "Replaced in WordPress", Replace, "WordPress"],
    ["remote_trashed", "Moved to trash", Trash2, "WordPress"],
    ["remote_trashed_detected", "Trashed in WordPress", Trash2, "WordPress"],
    ["remote_restored", "Restored from trash", ArchiveRestore, "WordPress"],
    ["remote_restored_detected", "Restored in WordPress", ArchiveRestore, "WordPress"],
    ["remote_permanently_deleted", "Permanently deleted", FileX2, "WordPress"],
    ["remote_permanent_delete_detected", "Deleted in WordPress", FileX2, "WordPress"],
    ["uploaded", "Uploaded to WordPress", CloudUpload, "Sync"],
    ["metadata_updated", "Metadata Updated", Activity, "Sync"],
    ["__odd__type_", "Odd Type", Activity, "Sync"],
    ["", "", Activity, "Sync"],
  ])("%s reads %s", (type, title, icon, label) => {
    const shown = ok(type);
    expect([shown.title, shown.actionIcon, shown.sourceLabel, shown.failed]).toEqual([title, icon, label, false]);
  });

  it("colours each side, with blue only for uploads among the sync events", () => {
    expect(ok("local_media_added")).toMatchObject({ symbolClass: "bg-lime-50 text-lime-700", sideClass: "text-lime-600" });
    expect(ok("remote_trashed")).toMatchObject({ badgeClass: "border-cyan-200 bg-cyan-50 text-cyan-700" });
    expect(ok("uploaded").symbolClass).toBe("bg-blue-50 text-blue-700");
    expect(ok("metadata_updated").symbolClass).toBe("bg-muted text-muted-foreground");
    expect(ok("metadata_updated").badgeClass).toBe("border-blue-200 bg-blue-50 text-blue-700");
  });

  it("marks a failed event in its title, symbol and colours but keeps its source", () => {
    const failed = eventPresentation({ event_type: "uploaded", status: "error" });
    expect(failed).toMatchObject({
      title: "Uploaded to WordPress failed",
      actionIcon: TriangleAlert,
      symbolClass: "bg-red-50 text-red-700",
      sourceLabel: "Sync",
      sourceIcon: CloudUpload,
      badgeClass: "border-blue-200 bg-blue-50 text-blue-700",
      failed: true,
    });
    expect(eventPresentation({ event_type: "local_copy_deleted", status: "error" }).sourceLabel).toBe("Local");
  });
});

describe("event time", () => {
  it("shows month, day, hour and minutes without year or seconds", () => {
    expect(formatEventTime("2026-03-05T14:07:09Z", "en-US", "UTC")).toBe("Mar 5, 02:07 PM");
    expect(formatEventTime("2026-12-31T23:59:59Z", "en-GB", "Europe/Berlin")).toBe("1 Jan, 00:59");
  });

  it.each(["not a date", "", "2026-13-45T99:00:00Z"])("shows %j unchanged", (text) => {
    expect(formatEventTime(text)).toBe(text);
  });
});
