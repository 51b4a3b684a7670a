import { CloudUpload } from "lucide-react";
import { useEffect } from "react";
import { onDragDrop } from "@/lib/bridge";
import { followVisibleSelection, importPaths, useActionsStore } from "@/media/operations";
import { activeSiteOf, useShellStore } from "./store";

/**
 * Files dragged from the desktop: the overlay while they hover over the
 * window, the import when they are dropped. Also keeps the selection to the
 * visible items for as long as the page runs.
 */
export function useDropAndSelectionFollowing(): void {
  useEffect(() => {
    const { setDropOverlay } = useActionsStore.getState();
    let unsubscribe: () => void = () => undefined;
    try {
      unsubscribe = onDragDrop((event) => {
        if (event.type === "enter" || event.type === "over") setDropOverlay(true);
        else if (event.type === "leave") setDropOverlay(false);
        else {
          setDropOverlay(false);
          void importPaths(event.paths);
        }
      });
    } catch {
      // Without drag-and-drop the picker still adds files.
    }
    const stopFollowing = followVisibleSelection();
    return () => {
      unsubscribe();
      stopFollowing();
    };
  }, []);
}

/** Covers the main area while files are dragged over the window; never catches the pointer. */
export function DropOverlay() {
  const on = useActionsStore((state) => state.dropOverlay);
  const hasSite = useShellStore((state) => activeSiteOf(state) !== null);
  if (!on || !hasSite) return null;
  return (
    <div
      data-testid="drop-overlay"
      className="pointer-events-none absolute inset-3 z-40 flex flex-col items-center justify-center gap-3 rounded-xl border-2 border-dashed border-blue-300 bg-blue-50/90 text-blue-700"
    >
      <CloudUpload aria-hidden className="size-9" />
      <span className="font-semibold">Drop files to add them</span>
    </div>
  );
}
