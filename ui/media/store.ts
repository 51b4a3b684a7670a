import { create } from "zustand";
import { localFileUrl } from "@/lib/bridge";
import type { MediaItem, MetadataInput, SyncStatus } from "@/lib/types";
import { thumbnailMap, type LocalFileUrl } from "./items";
import {
  cardGesture,
  emptySelection,
  reconcileWithList,
  reconcileWithVisible,
  selectMany,
  selectOne,
  singleSelectedId,
  type Modifiers,
  type Selection,
} from "./selection";

export type StatusFilter = "all" | SyncStatus;
export type DetailsTab = "details" | "meta" | "activity";

export const emptyMetadataForm: MetadataInput = { alt_text: "", caption: "", description: "" };

export interface MediaState {
  /** The active site's items in the backend's order; the page never sorts them. */
  mediaItems: MediaItem[];
  /** Thumbnail sources by item id, computed once per list change. */
  thumbnails: ReadonlyMap<string, string>;
  /** The desktop's base URL for local files; null until known or when there is none. */
  localFileBase: string | null;
  selection: Selection;
  /** The card whose context menu is built. */
  contextMenuItemId: string;
  searchText: string;
  statusFilter: StatusFilter;
  zoom: number;
  detailsTab: DetailsTab;
  metadataForm: MetadataInput;
  /** Replaces the list and keeps the selection to the ids that still exist. */
  replaceList: (items: MediaItem[]) => void;
  /** Replaces the item with the same id in place, or puts it first. */
  mergeItem: (item: MediaItem) => void;
  removeItem: (id: string) => void;
  setLocalFileBase: (base: string | null) => void;
  setSelection: (selection: Selection) => void;
  clearSelection: () => void;
  selectOne: (id: string) => void;
  selectMany: (ids: readonly string[], focus?: string) => void;
  /** A click, Enter or Space on the card at `position` among the visible ids. */
  pressCard: (id: string, position: number, visibleIds: readonly string[], modifiers: Modifiers) => void;
  reconcileWithVisible: (visibleIds: readonly string[]) => void;
  setContextMenuItemId: (id: string) => void;
  setSearchText: (text: string) => void;
  setStatusFilter: (filter: StatusFilter) => void;
  setZoom: (zoom: number) => void;
  setDetailsTab: (tab: DetailsTab) => void;
  setMetadataForm: (form: MetadataInput) => void;
}

export const initialMediaState = {
  mediaItems: [] as MediaItem[],
  thumbnails: new Map<string, string>() as ReadonlyMap<string, string>,
  localFileBase: null as string | null,
  selection: emptySelection,
  contextMenuItemId: "",
  searchText: "",
  statusFilter: "all" as StatusFilter,
  zoom: 2,
  detailsTab: "details" as DetailsTab,
  metadataForm: emptyMetadataForm,
};

type Data = Pick<MediaState, "mediaItems" | "selection" | "metadataForm" | "localFileBase">;

export function singleSelectedItem(state: Pick<MediaState, "mediaItems" | "selection">): MediaItem | null {
  const id = singleSelectedId(state.selection);
  return id ? (state.mediaItems.find((item) => item.id === id) ?? null) : null;
}

const metadataOf = (item: MediaItem | null): MetadataInput =>
  item
    ? { alt_text: item.alt_text ?? "", caption: item.caption ?? "", description: item.description ?? "" }
    : emptyMetadataForm;

const sameMetadata = (a: MetadataInput, b: MetadataInput) =>
  a.alt_text === b.alt_text && a.caption === b.caption && a.description === b.description;

// The metadata form follows the single selected item. Another item reloads
// it; a new record of the same item (every pulse replaces the list) reloads
// it only when the stored metadata changed and nothing typed is unsaved, so
// typing survives the pulses.
function withForm(before: Data, after: Partial<Data>): Partial<Data> {
  const previous = singleSelectedItem(before);
  const next = singleSelectedItem({ ...before, ...after });
  if (next === previous) return after;
  if (next && previous && next.id === previous.id) {
    const stored = metadataOf(previous);
    const unsaved = !sameMetadata(before.metadataForm, stored);
    if (unsaved || sameMetadata(stored, metadataOf(next))) return after;
  }
  return { ...after, metadataForm: metadataOf(next) };
}

const urlMaker =
  (base: string | null): LocalFileUrl =>
  (path) =>
    base ? localFileUrl(base, path) : "";

const idsOf = (items: readonly MediaItem[]) => new Set(items.map((item) => item.id));

export const useMediaStore = create<MediaState>()((set) => ({
  ...initialMediaState,
  replaceList: (items) =>
    set((state) => {
      // The thumbnail map has every id of the list as a key: it doubles as
      // the id set the selection is reconciled with.
      const thumbnails = thumbnailMap(items, urlMaker(state.localFileBase));
      return withForm(state, {
        mediaItems: items,
        thumbnails,
        selection: reconcileWithList(state.selection, thumbnails),
      } as Partial<Data>);
    }),
  mergeItem: (item) =>
    set((state) => {
      const at = state.mediaItems.findIndex((candidate) => candidate.id === item.id);
      const mediaItems = at < 0 ? [item, ...state.mediaItems] : state.mediaItems.slice();
      if (at >= 0) mediaItems[at] = item;
      const thumbnails = new Map(state.thumbnails);
      thumbnails.set(item.id, thumbnailMap([item], urlMaker(state.localFileBase)).get(item.id) ?? "");
      return withForm(state, { mediaItems, thumbnails } as Partial<Data>);
    }),
  removeItem: (id) =>
    set((state) => {
      const mediaItems = state.mediaItems.filter((item) => item.id !== id);
      return withForm(state, {
        mediaItems,
        selection: reconcileWithList(state.selection, idsOf(mediaItems)),
      });
    }),
  setLocalFileBase: (localFileBase) =>
    set((state) => ({ localFileBase, thumbnails: thumbnailMap(state.mediaItems, urlMaker(localFileBase)) })),
  setSelection: (selection) => set((state) => withForm(state, { selection })),
  clearSelection: () => set((state) => withForm(state, { selection: emptySelection })),
  selectOne: (id) => set((state) => withForm(state, { selection: selectOne(id) })),
  selectMany: (ids, focus) =>
    set((state) => withForm(state, { selection: selectMany(ids, idsOf(state.mediaItems), focus) })),
  pressCard: (id, position, visibleIds, modifiers) =>
    set((state) => withForm(state, { selection: cardGesture(state.selection, id, position, visibleIds, modifiers) })),
  reconcileWithVisible: (visibleIds) =>
    set((state) => withForm(state, { selection: reconcileWithVisible(state.selection, new Set(visibleIds)) })),
  setContextMenuItemId: (contextMenuItemId) => set({ contextMenuItemId }),
  setSearchText: (searchText) => set({ searchText }),
  setStatusFilter: (statusFilter) => set({ statusFilter }),
  setZoom: (zoom) => set({ zoom }),
  setDetailsTab: (detailsTab) => set({ detailsTab }),
  setMetadataForm: (metadataForm) => set({ metadataForm }),
}));
