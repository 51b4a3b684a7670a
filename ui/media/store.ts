import { createStore, type StoreApi } from "zustand/vanilla";
import type { MediaItem, SyncStatus } from "@/lib/types";

export type StatusFilter = "all" | SyncStatus;
export type DetailsTab = "details" | "meta" | "activity";

export interface PendingConversion {
  item: MediaItem;
  path: string;
  sourceExtension: string;
  targetExtension: string;
}

/** How the media browser is set up; it outlives site changes. The list and selection belong to the site (site/). */
export interface MediaUiState {
  /** The card whose context menu is built. */
  contextMenuItemId: string;
  searchText: string;
  statusFilter: StatusFilter;
  zoom: number;
  detailsTab: DetailsTab;
  /** The "Media actions" popover. */
  popoverOpen: boolean;
  /** A replacement waiting for the user's answer in the conversion dialog. */
  pendingConversion: PendingConversion | null;
  /** Files are being dragged over the window. */
  dropOverlay: boolean;
}

export const initialMediaUiState: MediaUiState = {
  contextMenuItemId: "",
  searchText: "",
  statusFilter: "all",
  zoom: 2,
  detailsTab: "details",
  popoverOpen: false,
  pendingConversion: null,
  dropOverlay: false,
};

export function createMediaStore(): StoreApi<MediaUiState> {
  return createStore<MediaUiState>(() => initialMediaUiState);
}
