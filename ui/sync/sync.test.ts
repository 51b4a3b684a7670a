import { describe, expect, it } from "vitest";
import type { MediaItem, SyncStatus } from "@/lib/types";
import { currentActivity, differenceCount } from "./current-activity";
import { newlyRemoteDeleted, plural } from "./remote-deleted";
import { entryStatusText } from "./SyncActivityButton";

const item = (id: string, sync_status: SyncStatus) => ({ id, sync_status }) as MediaItem;

describe("currentActivity", () => {
  it.each([
    ["", "refresh", null, null],
    ["Replacing photo.jpg", "replace", "Replacing file", "Replacing"],
    ["Uploading local changes", "upload", "Uploading local changes", "Uploading"],
    ["Downloading remote-only media", "download", "Downloading remote media", "Downloading"],
    ["Scanning local folder", "scan", "Scanning local folder", "Scanning"],
    ["Refreshing WordPress media", "refresh", "Refreshing WordPress media", "Refreshing"],
    ["Adding 3 files", "add", "Adding 3 files", "Adding"],
    ["Connecting WordPress", "work", "Connecting WordPress", "Working"],
  ] as const)("reads %j of kind %s", (label, kind, title, buttonLabel) => {
    const activity = currentActivity(label, kind);
    expect(activity?.title ?? null).toBe(title);
    expect(activity?.buttonLabel ?? null).toBe(buttonLabel);
  });
});

describe("progress entry text", () => {
  it.each([
    ["pending", "download", "Waiting"],
    ["active", "upload", "Uploading"],
    ["done", "download", "Downloaded"],
    ["done", "replace", "Replaced"],
    // Nothing was left to do for it: it must not claim a transfer.
    ["skipped", "download", "Skipped"],
    ["skipped", "upload", "Skipped"],
    ["error", "upload", "Failed"],
  ] as const)("reads %s %s as %j", (status, action, text) => {
    expect(entryStatusText({ status, action })).toBe(text);
  });
});

describe("differences", () => {
  it("counts everything but synced, accepted and trashed items", () => {
    const items = (["synced", "ignored", "trashed", "pending_upload", "conflict", "error"] as const).map((s, i) =>
      item(String(i), s),
    );
    expect(differenceCount(items)).toBe(3);
  });

  it("finds only the items that became deleted in WordPress", () => {
    const before = [item("a", "deleted_on_remote"), item("b", "synced")];
    const after = [item("a", "deleted_on_remote"), item("b", "deleted_on_remote"), item("c", "synced")];
    expect(newlyRemoteDeleted(before, after).map((found) => found.id)).toEqual(["b"]);
  });

  it.each([
    [1, "1 file"],
    [2, "2 files"],
    [0, "0 files"],
  ])("writes %d as %j", (count, text) => expect(plural(count, "file")).toBe(text));
});
