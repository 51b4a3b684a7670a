// The media feature of one page: its view state, and the media actions, each
// of which runs as a job of its item's site, folds the answer into that
// site's list, moves the selection and reports by toast. The surfaces
// (context menu, popover, details buttons) only decide what to offer.
import type { StoreApi } from "zustand/vanilla";
import type { OpenDialogOptions } from "@/lib/bridge";
import type { RunCommand } from "@/lib/run-command";
import type { MediaItem, MetadataInput } from "@/lib/types";
import { isRemoteDeleted, isTrashed, isTrashedAttachment } from "@/site/items";
import type { JobHandle, Scheduler } from "@/site/scheduler";
import {
  cardGesture,
  emptySelection,
  reconcileWithVisible as keepVisibleSelection,
  selectMany,
  selectOne,
  type Modifiers,
  type Selection,
} from "@/site/selection";
import type { Session } from "@/site/session";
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
import { localFileUrl } from "@/lib/bridge";
import { Thumbnails, visibleItemsMemo } from "./items";
import { createMediaStore, type MediaUiState, type PendingConversion, type StatusFilter } from "./store";

export interface Toasts {
  success(title: string, description?: string): void;
  warning(title: string, description?: string): void;
  error(title: string, description?: string): void;
}

/** The desktop services the media actions use. */
export interface MediaDesktop {
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  openPath(path: string): Promise<void>;
  /** Shows a file in the file manager: a site names its files, so one is never run to show it. */
  revealPath(path: string): Promise<void>;
  openUrl(url: string): Promise<void>;
}

/** The sync runs the user starts from the media browser: the sync feature's, handed over by the app. */
export interface SyncActions {
  refresh(siteId: string): Promise<void>;
  scan(siteId: string): Promise<void>;
  downloadPending(siteId: string): Promise<void>;
  /** "Upload local changes"; after an import in push modes, within the import's job. */
  uploadPending(siteId: string, within?: JobHandle): Promise<void>;
}

/** What the media feature needs from the rest of the page; the app hands it over. */
export interface MediaDeps {
  session: Session;
  runs: Scheduler;
  runCommand: RunCommand;
  toast: Toasts;
  desktop: MediaDesktop;
  confirm(question: string): boolean;
  sync: SyncActions;
}

export type Media = ReturnType<typeof createMedia>;

const CONVERSION_HOLD = "conversion";

export function createMedia(deps: MediaDeps) {
  const { session, runs, runCommand, toast, desktop, confirm } = deps;
  const store: StoreApi<MediaUiState> = createMediaStore();
  const thumbnails = new Thumbnails();
  const visibleMemo = visibleItemsMemo();

  /** The visible items of the active site, as the grid shows them. */
  function visible(): readonly MediaItem[] {
    const { site, view, sites } = session.store.getState();
    const { statusFilter, searchText } = store.getState();
    return visibleMemo(site?.items ?? [], {
      view: view === "trash" ? "trash" : "library",
      statusFilter,
      searchText,
      site: sites.find((candidate) => candidate.id === site?.siteId) ?? null,
    });
  }

  const visibleIdSet = () => new Set(visible().map((item) => item.id));
  const inTrashView = () => session.store.getState().view === "trash";
  const selectionOf = (siteId: string): Selection => session.active(siteId)?.selection ?? emptySelection;
  const listedIds = (siteId: string) => new Set(session.active(siteId)?.items.map((item) => item.id));
  const quietEvents = (siteId: string) => session.reloadEvents(siteId).catch(() => undefined);

  // Selections that follow an answer rather than a gesture of the user.
  const selectResult = (siteId: string, id: string) => session.setSelection(siteId, selectOne(id), { byResult: true });
  const selectResults = (siteId: string, ids: readonly string[]) =>
    session.setSelection(siteId, selectMany(ids, listedIds(siteId)), { byResult: true });
  const reconcileWithVisible = (siteId: string) =>
    session.setSelection(siteId, keepVisibleSelection(selectionOf(siteId), visibleIdSet()), { byResult: true });

  function setPendingConversion(pendingConversion: PendingConversion | null): void {
    store.setState({ pendingConversion });
    // While a conversion waits for the user's answer no pulse starts.
    runs.setHold(CONVERSION_HOLD, pendingConversion !== null);
  }

  /** The accepted or resumed item stays in view: leave the trash, or follow its status. */
  function keepInView(item: MediaItem): void {
    if (inTrashView() && !isTrashed(item)) session.setView("library");
    const { statusFilter } = store.getState();
    if (statusFilter !== "all" && statusFilter !== item.sync_status) store.setState({ statusFilter: item.sync_status });
  }

  /** One command as the user's job; the answer is applied to the item's site inside it. */
  function job<T>(item: MediaItem, label: string, work: () => Promise<T>, activity: "work" | "replace" = "work") {
    return runs.user(item.site_id, label, activity, work);
  }

  async function singleAction(action: SingleAction, item: MediaItem): Promise<void> {
    const siteId = item.site_id;
    const ids = { siteId, mediaItemId: item.id };
    const { filename } = item;
    switch (action) {
      case "show-in-folder":
        if (item.local_path) await desktop.revealPath(item.local_path);
        return;
      case "open-url":
        if (item.remote_url) await desktop.openUrl(item.remote_url);
        return;
      case "download": {
        // A download replaces the local file for good: ask when it holds changes.
        if (hasLocalChanges(item) && !confirm(confirmations.downloadOverChanges(filename))) return;
        const done = await job(item, `Downloading ${filename}`, async () => {
          const sent = session.ticket(siteId);
          session.mergeItem(sent, await runCommand("download_media", ids));
          return true;
        });
        if (done) await quietEvents(siteId);
        return;
      }
      case "upload":
      case "upload-again": {
        const uploaded = await job(item, `Uploading ${filename}`, async () => {
          const sent = session.ticket(siteId);
          const result = await runCommand("upload_media", ids);
          if (session.mergeItem(sent, result)) selectResult(siteId, result.id);
          return result;
        });
        if (!uploaded) return;
        await quietEvents(siteId);
        toast.success("Uploaded to WordPress");
        return;
      }
      case "move-to-trash": {
        if (isTrashed(item) || !confirm(confirmations.moveToTrash(filename))) return;
        const trashed = await job(item, `Moving ${filename} to trash`, async () => {
          const sent = session.ticket(siteId);
          const result = await runCommand("delete_remote", ids);
          if (session.mergeItem(sent, result)) {
            if (inTrashView()) selectResult(siteId, result.id);
            else reconcileWithVisible(siteId);
          }
          return result;
        });
        if (!trashed) return;
        await quietEvents(siteId);
        toast.success("Moved to trash");
        return;
      }
      case "restore": {
        if (!isTrashedAttachment(item)) return;
        const restored = await job(item, `Restoring ${filename}`, async () => {
          const sent = session.ticket(siteId);
          const result = await runCommand("restore_remote", ids);
          if (session.mergeItem(sent, result)) {
            if (inTrashView()) reconcileWithVisible(siteId);
            else selectResult(siteId, result.id);
          }
          return result;
        });
        if (!restored) return;
        await quietEvents(siteId);
        toast.success("Restored from trash");
        return;
      }
      case "delete-permanently":
      case "delete-local-copy": {
        const permanently = action === "delete-permanently";
        if (permanently ? !isTrashedAttachment(item) : !isRemoteDeleted(item)) return;
        const question = permanently ? confirmations.deletePermanently(filename) : confirmations.deleteLocalCopy(filename);
        if (!confirm(question)) return;
        const label = permanently ? `Permanently deleting ${filename}` : `Deleting local copy of ${filename}`;
        const done = await job(item, label, async () => {
          const sent = session.ticket(siteId);
          await runCommand(permanently ? "delete_permanently_remote" : "delete_local_copy", ids);
          if (session.removeItem(sent, item.id)) reconcileWithVisible(siteId);
          return true;
        });
        if (!done) return;
        await quietEvents(siteId);
        toast.success(permanently ? "Permanently deleted" : "Local copy deleted");
        return;
      }
      case "accept":
      case "resume": {
        const accept = action === "accept";
        const result = await job(item, `${accept ? "Accepting" : "Resuming"} ${filename}`, async () => {
          const sent = session.ticket(siteId);
          const answer = await runCommand(accept ? "ignore_media_difference" : "unignore_media_difference", ids);
          if (session.mergeItem(sent, answer)) {
            keepInView(answer);
            selectResult(siteId, answer.id);
          }
          return answer;
        });
        if (!result) return;
        await quietEvents(siteId);
        toast.success(accept ? "Difference accepted" : "Difference tracking resumed");
        return;
      }
      case "replace":
        await chooseReplacement(item);
        return;
    }
  }

  // --- replacing a file ----------------------------------------------------------

  async function chooseReplacement(item: MediaItem): Promise<void> {
    const answer = await desktop
      .openDialog({ directory: false, multiple: false, title: "Choose replacement file" })
      .catch(() => null);
    const path = Array.isArray(answer) ? answer[0] : answer;
    if (!path) return;
    const plan = replacementPlan(item, path);
    if (plan.kind === "convert") {
      setPendingConversion({ item, path, sourceExtension: plan.sourceExtension, targetExtension: plan.targetExtension });
      return;
    }
    if (plan.kind === "refuse") {
      toast.error("Choose a compatible image file", "This format cannot be converted automatically. Add it as new media instead.");
      return;
    }
    await replaceWith(item, path, false);
  }

  async function replaceWith(item: MediaItem, path: string, allowConversion: boolean): Promise<void> {
    const siteId = item.site_id;
    const replaced = await job(
      item,
      `Replacing ${item.filename}`,
      async () => {
        const sent = session.ticket(siteId);
        const result = await runCommand("replace_remote", {
          siteId,
          mediaItemId: item.id,
          replacementPath: path,
          allowConversion,
        });
        session.mergeItem(sent, result);
        return result;
      },
      "replace",
    );
    if (!replaced) return;
    toast.success("File replaced", `${replaced.filename} was updated in WordPress and locally.`);
    try {
      await session.runList("list_media", siteId, { quiet: true });
    } catch {
      // The merged answer stays; the next pulse brings what changed.
    }
    selectResult(siteId, replaced.id);
    await quietEvents(siteId);
  }

  // --- adding files ----------------------------------------------------------------

  async function importPaths(paths: readonly string[]): Promise<void> {
    const unique = importablePaths(paths);
    if (unique.length === 0) return;
    const site = session.activeSite();
    if (!site) {
      toast.error("Connect a WordPress site first", "Add a site before adding files to the sync folder.");
      return;
    }
    if (runs.busy()) {
      toast.warning("Sync is already running", "Wait for the current sync action to finish before adding files.");
      return;
    }
    const siteId = site.id;
    // One job from the import to the end of the upload that follows it, so
    // nothing starts in between.
    await runs
      .user(siteId, `Adding ${plural(unique.length, "file")}`, "add", async (job) => {
        const sent = session.ticket(siteId);
        const added = await runCommand("import_files", { siteId, paths: unique });
        if (added.length > 0) {
          session.mergeItems(sent, added);
          selectResults(siteId, added.map((item) => item.id));
        }
        toast.success(`${plural(added.length, "file")} added`);
        await quietEvents(siteId);
        const mode = session.active(siteId)?.settingsForm.auto_sync_mode;
        if (added.length > 0 && (mode === "push" || mode === "push_pull")) await deps.sync.uploadPending(siteId, job);
      })
      .catch(() => undefined);
  }

  return {
    store,
    thumbnails,
    visible,
    sync: deps.sync,
    desktop,

    setLocalFileBase(base: string | null): void {
      thumbnails.setLocalFileUrl((path) => (base ? localFileUrl(base, path) : ""));
    },

    // --- gestures on the grid --------------------------------------------------

    /** A click, Enter or Space on the card at `position` among the visible items. */
    pressCard(id: string, position: number, modifiers: Modifiers): void {
      const siteId = session.activeSiteId();
      const ids = visible().map((item) => item.id);
      session.setSelection(siteId, cardGesture(selectionOf(siteId), id, position, ids, modifiers));
    },

    /** Ctrl+A in the grid. */
    selectAllVisible(): void {
      const siteId = session.activeSiteId();
      session.setSelection(siteId, selectMany(visible().map((item) => item.id), listedIds(siteId)));
    },

    /** The context-menu gesture: the card is the menu's target, selected alone unless it is part of the selection. */
    openContextMenu(id: string): void {
      const siteId = session.activeSiteId();
      store.setState({ contextMenuItemId: id });
      if (!selectionOf(siteId).selectedIds.includes(id)) session.setSelection(siteId, selectOne(id));
    },

    clearSelection(): void {
      const siteId = session.activeSiteId();
      if (selectionOf(siteId).selectedIds.length > 0) session.setSelection(siteId, emptySelection);
    },

    editMetadata: (siteId: string, form: MetadataInput) => session.editMetadata(siteId, form),
    setSearchText: (searchText: string) => store.setState({ searchText }),
    setStatusFilter: (statusFilter: StatusFilter) => store.setState({ statusFilter }),

    // --- actions ------------------------------------------------------------------

    /** Runs one single-item action on `item`. Failures were shown by runCommand. */
    async runSingleAction(action: SingleAction, item: MediaItem): Promise<void> {
      try {
        await singleAction(action, item);
      } catch {
        // "Action failed" is already on screen; nothing after the call happens.
      }
    },

    /**
     * Runs a selection action over the selected items the user can see (a
     * search or filter may hide some of the selection; those are left
     * alone). Stops at the first failure and reports it once.
     */
    async runSelectionAction(action: SelectionAction): Promise<void> {
      const spec = selectionSpec(action);
      const siteId = session.activeSiteId();
      const selected = visibleSelected(selectionOf(siteId).selectedIds, visible());
      const { eligible, skipped } = selectionPlan(spec, selected);
      if (eligible.length === 0) {
        toast.warning(spec.warning[0], spec.warning[1]);
        return;
      }
      if (spec.confirmation && !confirm(spec.confirmation(eligible.length, skipped))) return;

      const removes = action === "delete-permanently" || action === "delete-local-copies";
      const selectAfter = (doneIds: string[]) => {
        if (removes) reconcileWithVisible(siteId);
        else if ((action === "move-to-trash") === inTrashView()) selectResults(siteId, doneIds);
        else reconcileWithVisible(siteId);
      };
      await runs.user(siteId, spec.busyLabel(eligible.length), "work", async () => {
        const done: string[] = [];
        try {
          for (const item of eligible) {
            const ids = { siteId: item.site_id, mediaItemId: item.id };
            const sent = session.ticket(siteId);
            if (action === "move-to-trash") session.mergeItem(sent, await runCommand("delete_remote", ids, { quiet: true }));
            else if (action === "restore") session.mergeItem(sent, await runCommand("restore_remote", ids, { quiet: true }));
            else {
              await runCommand(action === "delete-permanently" ? "delete_permanently_remote" : "delete_local_copy", ids, {
                quiet: true,
              });
              session.removeItem(sent, item.id);
            }
            done.push(item.id);
          }
          selectAfter(done);
          await quietEvents(siteId);
          toast.success(spec.successTitle(done.length));
        } catch (error) {
          const message = error instanceof Error ? error.message : String(error);
          if (removes) reconcileWithVisible(siteId);
          else if (done.length > 0) selectAfter(done);
          if (done.length > 0) await quietEvents(siteId);
          toast.error(spec.failureTitle, spec.failureDescription(done.length, message));
        }
      });
    },

    /** The metadata form's save. Failures were shown by runCommand. */
    async saveMetadata(item: MediaItem, metadata: MetadataInput): Promise<void> {
      const siteId = item.site_id;
      try {
        const saved = await job(item, "Saving metadata", async () => {
          const sent = session.ticket(siteId);
          const answer = await runCommand("update_metadata", { siteId, mediaItemId: item.id, metadata });
          session.mergeItem(sent, answer);
          return answer;
        });
        if (!saved) return;
        toast.success("Metadata saved");
        await quietEvents(siteId);
      } catch {
        // Reported by runCommand.
      }
    },

    /** After "Move to Trash" of files removed from the folder: the selection step of the trash action. */
    selectAfterTrash(siteId: string, doneIds: readonly string[]): void {
      if (inTrashView()) selectResults(siteId, doneIds);
      else reconcileWithVisible(siteId);
    },

    importPaths,

    /** "Add Files" and "Add files...": the picker, then the import. */
    async addFilesFromPicker(): Promise<void> {
      const answer = await desktop.openDialog({ directory: false, multiple: true, title: "Add media files" }).catch(() => null);
      if (answer === null) return;
      await importPaths(Array.isArray(answer) ? answer : [answer]);
    },

    /** "Cancel" and every other way of closing the conversion dialog. */
    cancelConversion(): void {
      setPendingConversion(null);
    },

    /** "Convert and Replace" in the conversion dialog. */
    async confirmConversion(): Promise<void> {
      const pending = store.getState().pendingConversion;
      if (!pending) return;
      // The replacement's job holds the page before the dialog lets the pulses go,
      // so no pulse pushes the old file in between.
      const run = replaceWith(pending.item, pending.path, true);
      setPendingConversion(null);
      try {
        await run;
      } catch {
        // Reported by runCommand.
      }
    },
  };
}
