import { createContext, useContext } from "react";
import { useStore } from "zustand";
import type { MediaItem } from "@/lib/types";
import { activeSiteOf, useSession } from "@/site/context";
import type { Media } from "./operations";
import type { MediaUiState } from "./store";

const MediaContext = createContext<Media | null>(null);

export const MediaProvider = MediaContext.Provider;

export function useMedia(): Media {
  const media = useContext(MediaContext);
  if (!media) throw new Error("The media feature is not provided.");
  return media;
}

export function useMediaUi<T>(selector: (state: MediaUiState) => T): T {
  return useStore(useMedia().store, selector);
}

/** The active site's visible items; the same array for the same inputs. */
export function useVisibleItems(): readonly MediaItem[] {
  const media = useMedia();
  // Subscribed so that the component renders again when an input changes.
  useSession((state) => state.site?.items);
  useSession((state) => state.view === "trash");
  useSession((state) => activeSiteOf(state)?.local_root);
  useMediaUi((state) => state.statusFilter);
  useMediaUi((state) => state.searchText);
  return media.visible();
}
