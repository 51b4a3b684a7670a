// The media actions themselves: each calls its command, folds the answer into
// the media list, moves the selection and reports by toast. The surfaces
// (context menu, popover, details buttons) only decide what to offer.
import { toast } from "sonner";
import { create } from "zustand";
import { reloadEvents } from "@/activity/load";
import { openDialog, openPath, openUrl } from "@/lib/bridge";
import type { MediaItem } from "@/lib/types";
import { useSettingsStore } from "@/settings/store";
import { runCommand } from "@/shell/commands";
import { activeSiteOf, useShellStore } from "@/shell/store";
import { syncEngine } from "@/sync/controller";
import { uploadLocalChanges } from "@/sync/runs";
import { useSyncStore } from "@/sync/store";
import {
  confirmations,
  hasLocalChanges,
  importablePaths,
  plural,
  replacementPlan,
  selectionPlan,
  selectionSpec,
  visibleSelected,
  type SelectionAction,
  type SingleAction,
} from "./action-rules";
import { isRemoteDeleted, isTrashed, isTrashedAttachment } from "./items";
import { useMediaStore } from "./store";
import { currentVisibleItems } from "./visible";

export interface PendingConversion {
  item: MediaItem;
  path: string;
  sourceExtension: string;
  targetExtension: string;
}

interface ActionsState {
  popoverOpen: boolean;
  pendingConversion: PendingConversion | null;
  /** Files are being dragged over the window. */
  dropOverlay: boolean;
  setPopoverOpen: (open: boolean) => void;
  setDropOverlay: (on: boolean) => void;
}

export const useActionsStore = create<ActionsState>()((set) => ({
  popoverOpen: false,
  pendingConversion: null,
  dropOverlay: false,
  setPopoverOpen: (popoverOpen) => set({ popoverOpen }),
  setDropOverlay: (dropOverlay) => set({ dropOverlay }),
}));

/** While a conversion waits for the user's answer no pulse starts. */
export function setPendingConversion(pendingConversion: PendingConversion | null): void {
  useActionsStore.setState({ pendingConversion });
  useSyncStore.getState().setConversionPending(pendingConversion !== null);
}

const media = () => useMediaStore.getState();
const busy = () => useSyncStore.getState().busyLabel !== "";
const inTrashView = () => useShellStore.getState().currentView === "trash";
const visibleIds = () => currentVisibleItems().map((item) => item.id);
const reconcileWithVisible = () => media().reconcileWithVisible(visibleIds());
const quietEvents = (siteId: string) => reloadEvents(siteId).catch(() => undefined);
const confirm = (question: string) => window.confirm(question);

/** The accepted or resumed item stays in view: leave the trash, or follow its status. */
function keepVisible(item: MediaItem): void {
  const shell = useShellStore.getState();
  if (shell.currentView === "trash" && !isTrashed(item)) shell.setCurrentView("library");
  const { statusFilter, setStatusFilter } = media();
  if (statusFilter !== "all" && statusFilter !== item.sync_status) setStatusFilter(item.sync_status);
}

/** Runs one single-item action on `item`. Failures were shown by runCommand. */
export async function runSingleAction(action: SingleAction, item: MediaItem): Promise<void> {
  try {
    await singleAction(action, item);
  } catch {
    // "Action failed" is already on screen; nothing after the call happens.
  }
}

async function singleAction(action: SingleAction, item: MediaItem): Promise<void> {
  const ids = { siteId: item.site_id, mediaItemId: item.id };
  const { filename } = item;
  switch (action) {
    case "show-in-folder":
      if (item.local_path) await openPath(item.local_path);
      return;
    case "open-url":
      if (item.remote_url) await openUrl(item.remote_url);
      return;
    case "download": {
      // A download replaces the local file for good: ask when it holds changes.
      if (hasLocalChanges(item) && !confirm(confirmations.downloadOverChanges(filename))) return;
      media().mergeItem(await runCommand("download_media", ids, `Downloading ${filename}`));
      await quietEvents(item.site_id);
      return;
    }
    case "upload":
    case "upload-again": {
      const uploaded = await runCommand("upload_media", ids, `Uploading ${filename}`);
      media().mergeItem(uploaded);
      media().selectOne(uploaded.id);
      await quietEvents(item.site_id);
      toast.success("Uploaded to WordPress");
      return;
    }
    case "move-to-trash": {
      if (isTrashed(item) || !confirm(confirmations.moveToTrash(filename))) return;
      const trashed = await runCommand("delete_remote", ids, `Moving ${filename} to trash`);
      media().mergeItem(trashed);
      if (inTrashView()) media().selectOne(trashed.id);
      else reconcileWithVisible();
      await quietEvents(item.site_id);
      toast.success("Moved to trash");
      return;
    }
    case "restore": {
      if (!isTrashedAttachment(item)) return;
      const restored = await runCommand("restore_remote", ids, `Restoring ${filename}`);
      media().mergeItem(restored);
      if (inTrashView()) reconcileWithVisible();
      else media().selectOne(restored.id);
      await quietEvents(item.site_id);
      toast.success("Restored from trash");
      return;
    }
    case "delete-permanently": {
      if (!isTrashedAttachment(item) || !confirm(confirmations.deletePermanently(filename))) return;
      await runCommand("delete_permanently_remote", ids, `Permanently deleting ${filename}`);
      media().removeItem(item.id);
      reconcileWithVisible();
      await quietEvents(item.site_id);
      toast.success("Permanently deleted");
      return;
    }
    case "delete-local-copy": {
      if (!isRemoteDeleted(item) || !confirm(confirmations.deleteLocalCopy(filename))) return;
      await runCommand("delete_local_copy", ids, `Deleting local copy of ${filename}`);
      media().removeItem(item.id);
      reconcileWithVisible();
      await quietEvents(item.site_id);
      toast.success("Local copy deleted");
      return;
    }
    case "accept":
    case "resume": {
      const accept = action === "accept";
      const result = await runCommand(
        accept ? "ignore_media_difference" : "unignore_media_difference",
        ids,
        `${accept ? "Accepting" : "Resuming"} ${filename}`,
      );
      media().mergeItem(result);
      keepVisible(result);
      media().selectOne(result.id);
      await quietEvents(item.site_id);
      toast.success(accept ? "Difference accepted" : "Difference tracking resumed");
      return;
    }
    case "replace":
      await chooseReplacement(item);
      return;
  }
}

// --- selections --------------------------------------------------------------

/**
 * Runs a selection action over the selected items the user can see (a
 * search or filter may hide some of the selection; those are left alone).
 * Stops at the first failure and reports it once.
 */
export async function runSelectionAction(action: SelectionAction): Promise<void> {
  const spec = selectionSpec(action);
  const selected = visibleSelected(media().selection.selectedIds, currentVisibleItems());
  const { eligible, skipped } = selectionPlan(spec, selected);
  if (eligible.length === 0) {
    toast.warning(spec.warning[0], { description: spec.warning[1] });
    return;
  }
  if (spec.confirmation && !confirm(spec.confirmation(eligible.length, skipped))) return;

  const siteId = useShellStore.getState().activeSiteId;
  const removes = action === "delete-permanently" || action === "delete-local-copies";
  const selectAfter = (doneIds: string[]) => {
    if (removes) reconcileWithVisible();
    else if ((action === "move-to-trash") === inTrashView()) media().selectMany(doneIds);
    else reconcileWithVisible();
  };
  const { setBusy } = useSyncStore.getState();
  setBusy(spec.busyLabel(eligible.length), "work");
  const done: string[] = [];
  try {
    // A pulse that runs now may touch the same items: let it finish first.
    await syncEngine.waitForPulses();
    for (const item of eligible) {
      const ids = { siteId: item.site_id, mediaItemId: item.id };
      const label = spec.itemLabel(item.filename);
      if (action === "move-to-trash") media().mergeItem(await runCommand("delete_remote", ids, label, { quiet: true }));
      else if (action === "restore") media().mergeItem(await runCommand("restore_remote", ids, label, { quiet: true }));
      else if (action === "delete-permanently") {
        await runCommand("delete_permanently_remote", ids, label, { quiet: true });
        media().removeItem(item.id);
      } else {
        await runCommand("delete_local_copy", ids, label, { quiet: true });
        media().removeItem(item.id);
      }
      done.push(item.id);
    }
    selectAfter(done);
    await quietEvents(siteId);
    toast.success(spec.successTitle(done.length));
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (removes) reconcileWithVisible();
    else if (done.length > 0) selectAfter(done);
    if (done.length > 0) await quietEvents(siteId);
    toast.error(spec.failureTitle, { description: spec.failureDescription(done.length, message) });
  } finally {
    setBusy("", "work");
  }
}

// --- adding files --------------------------------------------------------------

const autoPushEnabled = () => {
  const mode = useSettingsStore.getState().settingsForm.auto_sync_mode;
  return mode === "push" || mode === "push_pull";
};

/** Copies files into the active site's sync folder and shows them selected. */
export async function importPaths(paths: readonly string[]): Promise<void> {
  const unique = importablePaths(paths);
  if (unique.length === 0) return;
  const site = activeSiteOf(useShellStore.getState());
  if (!site) {
    toast.error("Connect a WordPress site first", { description: "Add a site before adding files to the sync folder." });
    return;
  }
  if (busy()) {
    toast.warning("Sync is already running", {
      description: "Wait for the current sync action to finish before adding files.",
    });
    return;
  }
  let added: MediaItem[];
  try {
    added = await runCommand("import_files", { siteId: site.id, paths: unique }, `Adding ${plural(unique.length, "file")}`, {
      kind: "add",
    });
  } catch {
    return;
  }
  for (const item of added) media().mergeItem(item);
  if (added.length > 0) media().selectMany(added.map((item) => item.id));
  toast.success(`${plural(added.length, "file")} added`);
  await quietEvents(site.id);
  if (added.length > 0 && autoPushEnabled()) await uploadLocalChanges(site.id);
}

/** "Add Files" and "Add files...": the picker, then the import. */
export async function addFilesFromPicker(): Promise<void> {
  const answer = await openDialog({ directory: false, multiple: true, title: "Add media files" }).catch(() => null);
  if (answer === null) return;
  await importPaths(Array.isArray(answer) ? answer : [answer]);
}

// --- replacing a file ----------------------------------------------------------

async function chooseReplacement(item: MediaItem): Promise<void> {
  const answer = await openDialog({ directory: false, multiple: false, title: "Choose replacement file" }).catch(() => null);
  const path = Array.isArray(answer) ? answer[0] : answer;
  if (!path) return;
  const plan = replacementPlan(item, path);
  if (plan.kind === "convert") {
    setPendingConversion({ item, path, sourceExtension: plan.sourceExtension, targetExtension: plan.targetExtension });
    return;
  }
  if (plan.kind === "refuse") {
    toast.error("Choose a compatible image file", {
      description: "This format cannot be converted automatically. Add it as new media instead.",
    });
    return;
  }
  await replaceWith(item, path, false);
}

/** "Convert and Replace" in the conversion dialog. */
export async function confirmConversion(): Promise<void> {
  const pending = useActionsStore.getState().pendingConversion;
  setPendingConversion(null);
  if (!pending) return;
  try {
    await replaceWith(pending.item, pending.path, true);
  } catch {
    // Reported by runCommand.
  }
}

async function replaceWith(item: MediaItem, path: string, allowConversion: boolean): Promise<void> {
  const replaced = await runCommand(
    "replace_remote",
    { siteId: item.site_id, mediaItemId: item.id, replacementPath: path, allowConversion },
    `Replacing ${item.filename}`,
    { kind: "replace" },
  );
  media().mergeItem(replaced);
  toast.success("File replaced", { description: `${replaced.filename} was updated in WordPress and locally.` });
  try {
    const items = await runCommand("list_media", { siteId: item.site_id }, "Loading media", { quiet: true });
    if (useShellStore.getState().activeSiteId === item.site_id) media().replaceList(items);
  } catch {
    // The merged answer stays; the next pulse brings the whole list.
  }
  media().selectOne(replaced.id);
  await quietEvents(item.site_id);
}

/**
 * Selection actions act on visible items only; the selection itself follows
 * the search, the filter and the list too, so what is shown as selected is
 * what an action would reach. Returns the unsubscribe function.
 */
export function followVisibleSelection(): () => void {
  const unsubscribeMedia = useMediaStore.subscribe((state, previous) => {
    if (state.selection.selectedIds.length === 0) return;
    if (
      state.searchText !== previous.searchText ||
      state.statusFilter !== previous.statusFilter ||
      state.mediaItems !== previous.mediaItems
    ) {
      const visible = new Set(visibleIds());
      if (state.selection.selectedIds.some((id) => !visible.has(id))) reconcileWithVisible();
    }
  });
  return unsubscribeMedia;
}
