import { CloudUpload } from "lucide-react";
import { useEffect } from "react";
import { useMediaUi } from "@/media/context";
import { useActiveSite } from "@/site/context";
import type { Page } from "./page";

/** Files dragged from the desktop: the overlay while they hover over the window, the import when they are dropped. */
export function useFileDrops({ desktop, media }: Page): void {
  useEffect(() => {
    const setDropOverlay = (dropOverlay: boolean) => media.store.setState({ dropOverlay });
    let unsubscribe: () => void = () => undefined;
    try {
      unsubscribe = desktop.onDragDrop((event) => {
        if (event.type === "enter" || event.type === "over") setDropOverlay(true);
        else if (event.type === "leave") setDropOverlay(false);
        else {
          setDropOverlay(false);
          void media.importPaths(event.paths);
        }
      });
    } catch {
      // Without drag-and-drop the picker still adds files.
    }
    return () => unsubscribe();
  }, [desktop, media]);
}

/** Covers the main area while files are dragged over the window; never catches the pointer. */
export function DropOverlay() {
  const on = useMediaUi((state) => state.dropOverlay);
  const hasSite = useActiveSite() !== null;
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
