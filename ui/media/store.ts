import { create } from "zustand";
import type { MediaItem, SyncStatus } from "@/lib/types";
import { emptySelection, reconcileWithList, type Selection } from "./selection";

export type StatusFilter = "all" | SyncStatus;
export type DetailsTab = "details" | "meta" | "activity";

export interface MediaState {
  /** The active site's items in the backend's order; the page never sorts them. */
  mediaItems: MediaItem[];
  selection: Selection;
  searchText: string;
  statusFilter: StatusFilter;
  zoom: number;
  detailsTab: DetailsTab;
  /** Replaces the list and keeps the selection to the ids that still exist. */
  replaceList: (items: MediaItem[]) => void;
  setSelection: (selection: Selection) => void;
  clearSelection: () => void;
  setSearchText: (text: string) => void;
  setStatusFilter: (filter: StatusFilter) => void;
  setZoom: (zoom: number) => void;
  setDetailsTab: (tab: DetailsTab) => void;
}

export const initialMediaState = {
  mediaItems: [] as MediaItem[],
  selection: emptySelection,
  searchText: "",
  statusFilter: "all" as StatusFilter,
  zoom: 2,
  detailsTab: "details" as DetailsTab,
};

export const useMediaStore = create<MediaState>()((set) => ({
  ...initialMediaState,
  replaceList: (items) =>
    set((state) => ({
      mediaItems: items,
      selection: reconcileWithList(state.selection, new Set(items.map((item) => item.id))),
    })),
  setSelection: (selection) => set({ selection }),
  clearSelection: () => set({ selection: emptySelection }),
  setSearchText: (searchText) => set({ searchText }),
  setStatusFilter: (statusFilter) => set({ statusFilter }),
  setZoom: (zoom) => set({ zoom }),
  setDetailsTab: (detailsTab) => set({ detailsTab }),
}));
