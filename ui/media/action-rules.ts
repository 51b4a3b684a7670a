// What the media actions offer and say, as plain functions of the items:
// which entries each surface shows, the selection counts, and the texts of
// confirmations and toasts.
import type { MediaItem } from "@/lib/types";
import { isAccepted, isActiveAttachment, isPending, isRemoteDeleted, isTrashed, isTrashedAttachment } from "@/site/items";
import { isImage } from "./items";

export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;
export const copies = (count: number) => (count === 1 ? "copy" : "copies");

// --- single items ----------------------------------------------------------

export type SingleAction =
  | "show-in-folder"
  | "open-url"
  | "accept"
  | "resume"
  | "delete-local-copy"
  | "upload-again"
  | "restore"
  | "delete-permanently"
  | "replace"
  | "download"
  | "move-to-trash"
  | "upload";

export type Surface = "menu" | "popover" | "panel";

export interface Entry {
  action: SingleAction;
  label: string;
  disabled: boolean;
  destructive?: boolean;
  /** A separator follows this entry (context menu only). */
  separatorAfter?: boolean;
}

const LABELS: Record<SingleAction, string> = {
  "show-in-folder": "Show in Folder",
  "open-url": "Open URL",
  accept: "Accept Difference",
  resume: "Resume Tracking",
  "delete-local-copy": "Delete Local Copy",
  "upload-again": "Upload Again",
  restore: "Restore",
  "delete-permanently": "Delete Permanently",
  replace: "Replace File",
  download: "Download",
  "move-to-trash": "Move to Trash",
  upload: "Upload",
};

// In the details panel the entries that ask something first end in "...".
const PANEL_ELLIPSIS: ReadonlySet<SingleAction> = new Set(["delete-local-copy", "delete-permanently", "replace", "move-to-trash"]);

/** The single-item entries of a surface, in that surface's order. */
export function singleEntries(item: MediaItem, surface: Surface, busy: boolean): Entry[] {
  const linked = item.wp_attachment_id != null;
  const entry = (action: SingleAction, disabled: boolean, extra: Partial<Entry> = {}): Entry => ({
    action,
    label: surface === "panel" && PANEL_ELLIPSIS.has(action) ? `${LABELS[action]}...` : LABELS[action],
    disabled,
    ...extra,
  });
  const separatorAfter = surface === "menu";

  const every: Entry[] =
    surface === "menu"
      ? [entry("show-in-folder", !item.local_path), entry("open-url", !item.remote_url, { separatorAfter })]
      : [];
  const tracking: Entry[] = isPending(item)
    ? [entry("accept", busy, { separatorAfter })]
    : isAccepted(item)
      ? [entry("resume", busy, { separatorAfter })]
      : [];
  const remoteDeleted: Entry[] = isRemoteDeleted(item)
    ? [entry("delete-local-copy", busy, { destructive: true }), entry("upload-again", busy)]
    : [];
  let trashed: Entry[] = [];
  if (isTrashed(item)) {
    if (surface === "panel") {
      trashed = [
        entry("restore", busy || !linked),
        entry("delete-permanently", busy || !linked, { destructive: true }),
      ];
    } else if (linked) {
      trashed = [entry("restore", busy), entry("delete-permanently", busy, { destructive: true })];
    }
  }
  let active: Entry[] = [];
  if (!isTrashed(item) && !isRemoteDeleted(item)) {
    const download = entry("download", busy || (surface !== "panel" && !item.remote_url));
    if (surface === "menu" && !linked) {
      active = [
        entry("upload", busy || !item.local_path),
        download,
        entry("move-to-trash", true, { destructive: true }),
      ];
    } else {
      active = [
        entry("replace", busy || !linked),
        download,
        entry("move-to-trash", busy || !linked, { destructive: true }),
      ];
    }
  }
  if (surface === "popover") return [...remoteDeleted, ...trashed, ...tracking, ...active];
  return [...every, ...tracking, ...remoteDeleted, ...trashed, ...active];
}

/** The local file holds changes that a download would overwrite for good. */
export function hasLocalChanges(item: Pick<MediaItem, "sync_status" | "ignored_status">): boolean {
  const changed = (status: string | null) => status === "pending_replace" || status === "conflict";
  return changed(item.sync_status) || (isAccepted(item) && changed(item.ignored_status));
}

export const confirmations = {
  moveToTrash: (filename: string) => `Move ${filename} to WordPress trash?`,
  deletePermanently: (filename: string) =>
    `Permanently delete ${filename} from WordPress and remove its local trash copy? This cannot be undone.`,
  deleteLocalCopy: (filename: string) =>
    `Delete the local copy of ${filename}? The WordPress attachment has already been deleted permanently.`,
  downloadOverChanges: (filename: string) =>
    `Download ${filename} from WordPress? The local changes to this file will be replaced and cannot be recovered.`,
};

// --- selections ------------------------------------------------------------

export type SelectionAction = "restore" | "delete-permanently" | "move-to-trash" | "delete-local-copies";

export interface SelectionSpec {
  action: SelectionAction;
  /** Context menu and popover entry. */
  label: string;
  /** Button under the selection summary. */
  button: string;
  destructive: boolean;
  eligible: (item: MediaItem) => boolean;
  warning: [title: string, description: string];
  confirmation: ((n: number, skipped: number) => string) | null;
  busyLabel: (n: number) => string;
  itemLabel: (filename: string) => string;
  successTitle: (n: number) => string;
  failureTitle: string;
  failureDescription: (done: number, message: string) => string;
}

const skipSentence = (skipped: number) => (skipped > 0 ? ` ${plural(skipped, "selected file")} will be skipped.` : "");
const before = (done: number, text: string, message: string) => (done > 0 ? `${text} before the error. ${message}` : message);

export const SELECTION_ACTIONS: readonly SelectionSpec[] = [
  {
    action: "restore",
    label: "Restore Selected",
    button: "Restore Selected",
    destructive: false,
    eligible: isTrashedAttachment,
    warning: ["No trashed WordPress files selected", "Only trashed WordPress attachments can be restored."],
    confirmation: (n) => `Restore ${plural(n, "selected file")} from WordPress trash?`,
    busyLabel: (n) => `Restoring ${n} files`,
    itemLabel: (filename) => `Restoring ${filename}`,
    successTitle: (n) => `${plural(n, "file")} restored`,
    failureTitle: "Restore failed",
    failureDescription: (done, message) => before(done, `${plural(done, "file")} restored`, message),
  },
  {
    action: "delete-permanently",
    label: "Delete Permanently",
    button: "Delete Permanently...",
    destructive: true,
    eligible: isTrashedAttachment,
    warning: ["No trashed WordPress files selected", "Only trashed WordPress attachments can be permanently deleted."],
    confirmation: (n, skipped) =>
      `Permanently delete ${plural(n, "selected file")} from WordPress and remove local trash copies? This cannot be undone.${skipSentence(skipped)}`,
    busyLabel: (n) => `Permanently deleting ${n} files`,
    itemLabel: (filename) => `Permanently deleting ${filename}`,
    successTitle: (n) => `${plural(n, "file")} permanently deleted`,
    failureTitle: "Permanent delete failed",
    failureDescription: (done, message) => before(done, `${plural(done, "file")} deleted`, message),
  },
  {
    action: "move-to-trash",
    label: "Move Selected to Trash",
    button: "Move Selected to Trash...",
    destructive: true,
    eligible: isActiveAttachment,
    warning: ["No WordPress files selected", "Only active WordPress attachments can be moved to trash."],
    confirmation: (n, skipped) => `Move ${plural(n, "selected file")} to WordPress trash?${skipSentence(skipped)}`,
    busyLabel: (n) => `Moving ${n} files to trash`,
    itemLabel: (filename) => `Moving ${filename} to trash`,
    successTitle: (n) => `${plural(n, "file")} moved to trash`,
    failureTitle: "Move to trash failed",
    failureDescription: (done, message) => before(done, `${plural(done, "file")} moved`, message),
  },
  {
    action: "delete-local-copies",
    label: "Delete Local Copies",
    button: "Delete Local Copies...",
    destructive: true,
    eligible: isRemoteDeleted,
    warning: ["No remote-deleted files selected", "Only files marked deleted on WordPress can be removed locally."],
    confirmation: (n) =>
      n === 1
        ? "Delete 1 local copy? The WordPress attachment has already been deleted permanently."
        : `Delete ${n} local copies? The WordPress attachments have already been deleted permanently.`,
    busyLabel: (n) => `Deleting ${n} local ${copies(n)}`,
    itemLabel: (filename) => `Deleting local copy of ${filename}`,
    successTitle: (n) => `${n} local ${copies(n)} deleted`,
    failureTitle: "Delete local copies failed",
    failureDescription: (done, message) => before(done, `${done} local ${copies(done)} deleted`, message),
  },
];

export const selectionSpec = (action: SelectionAction): SelectionSpec =>
  SELECTION_ACTIONS.find((spec) => spec.action === action) as SelectionSpec;

/** The selection actions worth offering for these items: those with something to act on. */
export function offeredSelectionActions(items: readonly MediaItem[]): SelectionSpec[] {
  return SELECTION_ACTIONS.filter((spec) => items.some(spec.eligible));
}

/** The eligible items and the skipped count of one selection action. */
export function selectionPlan(spec: SelectionSpec, items: readonly MediaItem[]): { eligible: MediaItem[]; skipped: number } {
  const eligible = items.filter(spec.eligible);
  return { eligible, skipped: items.length - eligible.length };
}

/** The note under the selection buttons: local-only files that no action reaches. */
export function showsLocalOnlyNote(items: readonly MediaItem[]): boolean {
  const unlinked = items.filter((item) => item.wp_attachment_id == null).length;
  return unlinked > items.filter(isRemoteDeleted).length;
}

/** The selected items that the user can see; hidden ones are never acted on. */
export function visibleSelected(selectedIds: readonly string[], visible: readonly MediaItem[]): MediaItem[] {
  const byId = new Map(visible.map((item) => [item.id, item]));
  return selectedIds.flatMap((id) => byId.get(id) ?? []);
}

// --- adding and replacing files ----------------------------------------------

/** Drops empty and repeated paths, keeping the first occurrence's order. */
export function importablePaths(paths: readonly string[]): string[] {
  return [...new Set(paths.filter((path) => path !== ""))];
}

/** The lower-case text after the last "." of the last path component; "" without one. */
export function extensionOf(path: string): string {
  const name = path.split(/[/\\]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

const canonical = (extension: string) => (extension === "jpg" ? "jpeg" : extension);
const CONVERTIBLE: ReadonlySet<string> = new Set(["jpg", "jpeg", "png", "webp"]);

export type ReplacementPlan =
  | { kind: "replace" }
  | { kind: "convert"; sourceExtension: string; targetExtension: string }
  | { kind: "refuse" };

/** What choosing `path` as the new file of `item` leads to. */
export function replacementPlan(item: Pick<MediaItem, "filename" | "mime_type">, path: string): ReplacementPlan {
  const target = extensionOf(item.filename);
  const source = extensionOf(path);
  const differ = target !== "" && source !== "" && canonical(target) !== canonical(source);
  if (!differ) return { kind: "replace" };
  if (isImage(item) && CONVERTIBLE.has(source) && CONVERTIBLE.has(target)) {
    return { kind: "convert", sourceExtension: source, targetExtension: target };
  }
  return { kind: "refuse" };
}
