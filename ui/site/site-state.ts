// What the page holds of each connected site. Every site has its core: its
// media list, saved settings, the answers it gave to removed files and the
// hold of its automatic removals; the pulses keep it in step whether the
// site is shown or not. The active site's state adds what only a shown site
// needs: its loaded events, selection, metadata form and removal dialog.
// Pure functions; the session (session.ts) holds the states.
import type { MediaItem, MetadataInput, SiteSettings, SiteSettingsInput, SyncStatus } from "@/lib/types";
import { emptyEvents, type LoadedEvents } from "./events";
import { emptySelection, reconcileWithList, singleSelectedId, type Selection } from "./selection";
import { settingsFormOf } from "./settings";

/**
 * The automatic handling of a site's removed files. A run that failed on a
 * site that did not answer waits for a refresh to succeed (`held`), and a
 * run of failures is reported once (`failing`); an item WordPress refused
 * for good is not sent again but asked about (`refused`); the automatic
 * trashes of the last hour count against the cap (`trashedAt`).
 */
export interface RemovalHold {
  held: boolean;
  failing: boolean;
  refused: readonly string[];
  trashedAt: readonly number[];
}

export const noRemovalHold: RemovalHold = { held: false, failing: false, refused: [], trashedAt: [] };

export interface SiteCore {
  readonly siteId: string;
  /** The site's items in the list order (`compareItems`), the backend's own. */
  readonly items: readonly MediaItem[];
  readonly savedSettings: SiteSettings;
  /** What the settings view edits; the mode and the local delete behaviour act from here, saved or not. Another site's is its saved settings. */
  readonly settingsForm: SiteSettingsInput;
  /** Counts every application of settings (load, save, reset). */
  readonly settingsApplied: number;
  /** Counts rebuilds of the state and applications of settings: a pulse begun before a change stops. */
  readonly epoch: number;
  /** Removed files the user answered "Not Now" for. */
  readonly dismissedRemovals: readonly string[];
  readonly removalHold: RemovalHold;
  /** The backend's refusal while the site's sync folder is missing; null while it is there. */
  readonly missingFolder: string | null;
}

export interface SiteState extends SiteCore {
  /** The event page as it was answered: what the activity log shows. */
  readonly events: LoadedEvents;
  /** The page number the next event request asks for; it leads `events.page` while a page is loading. */
  readonly eventPage: number;
  /** Number of the newest event request for this site; answers to older ones are set aside. */
  readonly eventTicket: number;
  readonly selection: Selection;
  readonly metadataForm: MetadataInput;
  /** The "Local files removed" dialog and the items it was opened for. */
  readonly removalDialog: { readonly open: boolean; readonly itemIds: readonly string[] };
}

export const emptyMetadataForm: MetadataInput = { alt_text: "", caption: "", description: "" };

/** A site's core as first loaded. */
export function newCore(siteId: string, items: readonly MediaItem[], settings: SiteSettings): SiteCore {
  return {
    siteId,
    items,
    savedSettings: settings,
    settingsForm: settingsFormOf(settings),
    settingsApplied: 1,
    epoch: 0,
    dismissedRemovals: [],
    removalHold: noRemovalHold,
    missingFolder: null,
  };
}

/**
 * The state of a site made active: its list and settings, and its first
 * event page. What the page kept of the site (`kept`: its core while
 * another site was active, or its state when chosen again) goes on: the
 * answers to removed files, the removal hold and the missing-folder notice.
 */
export function newSiteState(
  siteId: string,
  { items, settings, events = emptyEvents }: { items: readonly MediaItem[]; settings: SiteSettings; events?: LoadedEvents },
  kept: SiteCore | null = null,
): SiteState {
  const core = newCore(siteId, items, settings);
  return {
    ...core,
    epoch: (kept?.epoch ?? 0) + 1,
    dismissedRemovals: kept?.dismissedRemovals ?? core.dismissedRemovals,
    removalHold: kept?.removalHold ?? core.removalHold,
    missingFolder: kept?.missingFolder ?? core.missingFolder,
    events,
    eventPage: events.page,
    eventTicket: 0,
    selection: emptySelection,
    metadataForm: emptyMetadataForm,
    removalDialog: { open: false, itemIds: [] },
  };
}

/** What stays of the active site's state once another site is active: its core, acting by its saved settings. */
export function coreOf(state: SiteState): SiteCore {
  return {
    siteId: state.siteId,
    items: state.items,
    savedSettings: state.savedSettings,
    settingsForm: settingsFormOf(state.savedSettings),
    settingsApplied: state.settingsApplied,
    epoch: state.epoch + 1,
    dismissedRemovals: state.dismissedRemovals,
    removalHold: state.removalHold,
    missingFolder: state.missingFolder,
  };
}

// --- the media list ---------------------------------------------------------

const statusRank: Partial<Record<SyncStatus, number>> = {
  conflict: 0,
  error: 1,
  pending_upload: 2,
  pending_replace: 3,
  pending_download: 4,
};
const OTHER_STATUS = 5;

/**
 * Text order of the backend's list: with `fold`, ASCII letters compare as
 * lower case (SQLite's NOCASE); then the bytes of the UTF-8 text, which is
 * code point order. UTF-16 units follow it except that a surrogate (part of
 * a code point above U+FFFF) sorts after every unit that is not one.
 */
export function compareText(a: string, b: string, fold: boolean): number {
  const shorter = Math.min(a.length, b.length);
  for (let at = 0; at < shorter; at += 1) {
    let x = a.charCodeAt(at);
    let y = b.charCodeAt(at);
    if (x === y) continue;
    if (fold) {
      if (x >= 65 && x <= 90) x += 32;
      if (y >= 65 && y <= 90) y += 32;
      if (x === y) continue;
    }
    const xHigh = x >= 0xd800 && x <= 0xdfff;
    const yHigh = y >= 0xd800 && y <= 0xdfff;
    if (xHigh !== yHigh) return xHigh ? 1 : -1;
    return x - y;
  }
  return a.length - b.length;
}

/** The list order, the backend's own: status group, file name (NOCASE), then id. Total, so any two lists of the same items sort alike. */
export function compareItems(a: MediaItem, b: MediaItem): number {
  return (
    (statusRank[a.sync_status] ?? OTHER_STATUS) - (statusRank[b.sync_status] ?? OTHER_STATUS) ||
    compareText(a.filename, b.filename, true) ||
    compareText(a.id, b.id, false)
  );
}

/** Items added or changed, and ids removed; a list answer, a single item or a removal. */
export interface ListDelta {
  readonly items: readonly MediaItem[];
  readonly removed: readonly string[];
}

/** Every change of the list is one of these; the session applies them through one function. */
export type ListChange = { kind: "replace"; items: readonly MediaItem[] } | { kind: "delta"; delta: ListDelta };

/** Two records of an item with the same fields and values. */
export function sameRecord(a: MediaItem, b: MediaItem): boolean {
  if (a === b) return true;
  let fields = 0;
  for (const key in a) {
    fields += 1;
    if (a[key as keyof MediaItem] !== b[key as keyof MediaItem]) return false;
  }
  for (const _ in b) fields -= 1;
  return fields === 0;
}

/**
 * The list after a replacement: the previous array itself when nothing
 * changed, otherwise a new array that keeps the previous record of every
 * item whose fields are unchanged, so nothing drawn from it is drawn again.
 */
export function replacedItems(previous: readonly MediaItem[], incoming: readonly MediaItem[]): readonly MediaItem[] {
  let at = 0;
  if (previous.length === incoming.length) {
    while (at < incoming.length && sameRecord(previous[at] as MediaItem, incoming[at] as MediaItem)) at += 1;
    if (at === incoming.length) return previous;
  }
  const byId = new Map<string, MediaItem>();
  for (const item of previous) byId.set(item.id, item);
  return incoming.map((item) => {
    const known = byId.get(item.id);
    return known && sameRecord(known, item) ? known : item;
  });
}

/**
 * The list with a delta merged: removed ids dropped, changed records in
 * place of the old ones (an equal record keeps the old one), new ones added,
 * then sorted in the list order. The previous array itself when nothing
 * changed. The cost is one pass over the list, none for an empty delta.
 */
export function mergedItems(previous: readonly MediaItem[], { items, removed }: ListDelta): readonly MediaItem[] {
  if (items.length === 0 && removed.length === 0) return previous;
  const gone = new Set(removed);
  const incoming = new Map<string, MediaItem>();
  for (const item of items) incoming.set(item.id, item);
  let changed = false;
  const next: MediaItem[] = [];
  for (const item of previous) {
    const update = incoming.get(item.id);
    if (update !== undefined) {
      incoming.delete(item.id);
      if (sameRecord(item, update)) next.push(item);
      else {
        next.push(update);
        changed = true;
      }
    } else if (gone.has(item.id)) changed = true;
    else next.push(item);
  }
  // What remains is new to the page; a record also marked removed exists now.
  for (const item of incoming.values()) {
    next.push(item);
    changed = true;
  }
  if (!changed) return previous;
  // Two sorted runs (or one with a few records moved): the sort is close to one pass.
  return next.sort(compareItems);
}

function nextItems(items: readonly MediaItem[], change: ListChange): readonly MediaItem[] {
  return change.kind === "replace" ? replacedItems(items, change.items) : mergedItems(items, change.delta);
}

/**
 * Applies a change of the list, keeping the selection to the items that
 * still exist and the metadata form with the single selected item. An
 * unchanged list gives back the same state.
 */
export function changeList(state: SiteState, change: ListChange): SiteState {
  const items = nextItems(state.items, change);
  if (items === state.items) return state;
  // Only a replacement or a removal can drop a selected id; a delta names
  // what it removes, so no set of the whole list is built for it.
  let selection = state.selection;
  if (selection.selectedIds.length > 0) {
    if (change.kind === "replace") selection = reconcileWithList(selection, new Set(items.map((item) => item.id)));
    else if (change.delta.removed.length > 0) {
      const gone = new Set(change.delta.removed);
      for (const item of change.delta.items) gone.delete(item.id);
      selection = reconcileWithList(selection, { has: (id) => !gone.has(id) });
    }
  }
  return withForm(state, { items, selection });
}

/** A change of a core's list (a site that is not shown: no selection to keep). */
export function changeCoreList(core: SiteCore, change: ListChange): SiteCore {
  const items = nextItems(core.items, change);
  return items === core.items ? core : { ...core, items };
}

// --- selection and metadata form ------------------------------------------------

/** The one selected item the details refer to, when exactly one is selected. */
export function singleSelectedItem(state: Pick<SiteState, "items" | "selection">): MediaItem | null {
  const id = singleSelectedId(state.selection);
  return id ? (state.items.find((item) => item.id === id) ?? null) : null;
}

const metadataOf = (item: MediaItem | null): MetadataInput =>
  item ? { alt_text: item.alt_text ?? "", caption: item.caption ?? "", description: item.description ?? "" } : emptyMetadataForm;

const sameMetadata = (a: MetadataInput, b: MetadataInput) =>
  a.alt_text === b.alt_text && a.caption === b.caption && a.description === b.description;

/** Text typed into the metadata form of the single selected item and not saved. */
export function hasUnsavedMetadata(state: Pick<SiteState, "items" | "selection" | "metadataForm">): boolean {
  const item = singleSelectedItem(state);
  return item !== null && !sameMetadata(state.metadataForm, metadataOf(item));
}

// The metadata form follows the single selected item. Another item reloads
// it; a new record of the same item (a pulse brings one) reloads
// it only when the stored metadata changed and nothing typed is unsaved, so
// typing survives the pulses.
function withForm(before: SiteState, after: Partial<Pick<SiteState, "items" | "selection">>): SiteState {
  const next = { ...before, ...after };
  const previousItem = singleSelectedItem(before);
  const nextItem = singleSelectedItem(next);
  if (nextItem === previousItem) return next;
  if (nextItem && previousItem && nextItem.id === previousItem.id) {
    const stored = metadataOf(previousItem);
    const unsaved = !sameMetadata(before.metadataForm, stored);
    if (unsaved || sameMetadata(stored, metadataOf(nextItem))) return next;
  }
  return { ...next, metadataForm: metadataOf(nextItem) };
}

/**
 * A new selection. One that follows an answer rather than the user's own
 * gesture (`byResult`) gives way to unsaved metadata typing: the details
 * stay on the item being edited.
 */
export function select(state: SiteState, selection: Selection, { byResult = false } = {}): SiteState {
  if (selection === state.selection) return state;
  if (byResult && singleSelectedId(selection) !== singleSelectedId(state.selection) && hasUnsavedMetadata(state)) {
    return state;
  }
  return withForm(state, { selection });
}

// --- settings -------------------------------------------------------------------

/** Settings loaded or saved (or "Reset" to the saved ones): saved record and form both. */
export function applySettings<S extends SiteCore>(state: S, settings: SiteSettings): S {
  return {
    ...state,
    savedSettings: settings,
    settingsForm: settingsFormOf(settings),
    settingsApplied: state.settingsApplied + 1,
    epoch: state.epoch + 1,
  };
}
