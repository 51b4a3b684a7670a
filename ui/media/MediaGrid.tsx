import { useVirtualizer } from "@tanstack/react-virtual";
import { ImageIcon } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from "@/components/ui/context-menu";
import type { MediaItem, Site } from "@/lib/types";
import { CardMenuEntries } from "./actions";
import { relativeMediaPath } from "./items";
import { MediaCard } from "./MediaCard";
import type { Modifiers } from "./selection";
import { useMediaStore } from "./store";
import { currentVisibleItems } from "./visible";
import { setGridScrolling } from "./scrolling";
import { columnsOf, textAreaHeightOf, zoomStyle } from "./zoom";

const GAP = 16;
const PADDING = 24;
const BORDERS = 4;

export interface MediaGridProps {
  items: MediaItem[];
  site: Site | null;
  inTrash: boolean;
}

/**
 * The grid of cards. Only the rows near the viewport exist; the others are
 * space in a sized box, so a library of any size costs the same to show.
 */
export function MediaGrid({ items, site, inTrash }: MediaGridProps) {
  const zoom = useMediaStore((state) => state.zoom);
  const selectedIds = useMediaStore((state) => state.selection.selectedIds);
  const thumbnails = useMediaStore((state) => state.thumbnails);
  const contextMenuItemId = useMediaStore((state) => state.contextMenuItemId);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const columns = columnsOf(zoom);
  const rows = Math.ceil(items.length / columns);

  const scrollRef = useRef<HTMLDivElement | null>(null);
  // The scroll box only exists while there are items (the empty grid has
  // none), so its width is watched from whenever it appears.
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const attachScroll = useCallback((node: HTMLDivElement | null) => {
    scrollRef.current = node;
    setScrollElement(node);
  }, []);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (!scrollElement) return;
    setWidth(scrollElement.clientWidth);
    const observer = new ResizeObserver(([entry]) => setWidth(entry?.contentRect.width ?? 0));
    observer.observe(scrollElement);
    return () => observer.disconnect();
  }, [scrollElement]);
  const cardWidth = Math.max(0, (width - 2 * PADDING - GAP * (columns - 1)) / columns);

  // Every row has the same height, known from the width and the zoom, so rows
  // are never measured: no forced layout and no second render per new row.
  const rowHeight = ((cardWidth - BORDERS) * 2) / 3 + BORDERS + textAreaHeightOf(zoom) + GAP;
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: 1,
    paddingStart: PADDING,
    paddingEnd: PADDING,
    // Scrolling renders in React's own time instead of synchronously inside
    // every scroll event.
    useFlushSync: false,
    onChange: (instance) => setGridScrolling(instance.isScrolling),
  });
  useEffect(() => virtualizer.measure(), [virtualizer, rowHeight]);
  useEffect(() => () => setGridScrolling(false), []);

  const onPress = useCallback((id: string, position: number, modifiers: Modifiers) => {
    const visibleIds = currentVisibleItems().map((item) => item.id);
    useMediaStore.getState().pressCard(id, position, visibleIds, modifiers);
  }, []);
  const onFocusCard = useCallback((id: string) => useMediaStore.getState().setContextMenuItemId(id), []);

  const focusCard = useCallback(
    (position: number) => {
      const target = currentVisibleItems()[position];
      if (!target) return;
      virtualizer.scrollToIndex(Math.floor(position / columns));
      // The row may only exist after the scroll has rendered it.
      const focus = (tries: number) => {
        const card = scrollRef.current?.querySelector<HTMLElement>(`[data-media-id="${CSS.escape(target.id)}"]`);
        if (card) card.focus();
        else if (tries > 0) requestAnimationFrame(() => focus(tries - 1));
      };
      focus(5);
    },
    [virtualizer, columns],
  );
  const onArrow = useCallback(
    (position: number, key: string) => {
      const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns }[key];
      if (step !== undefined) focusCard(position + step);
    },
    [focusCard, columns],
  );

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "a") {
      event.preventDefault();
      useMediaStore.getState().selectMany(currentVisibleItems().map((item) => item.id));
    }
  };

  // The context-menu gesture: the card becomes the menu's target and is
  // selected alone unless it belongs to the selection already.
  const onContextMenu = (event: MouseEvent<HTMLDivElement>) => {
    const card = (event.target as HTMLElement).closest<HTMLElement>("[data-media-id]");
    const id = card?.dataset.mediaId;
    if (!id) {
      event.preventDefault();
      return;
    }
    const media = useMediaStore.getState();
    media.setContextMenuItemId(id);
    if (!media.selection.selectedIds.includes(id)) media.selectOne(id);
  };

  const target = contextMenuItemId ? items.find((item) => item.id === contextMenuItemId) : undefined;

  if (items.length === 0) {
    return (
      <div className="p-6">
        <div className="flex h-52 flex-col items-center justify-center gap-3 rounded-xl border border-dashed bg-card text-sm text-muted-foreground">
          <ImageIcon aria-hidden className="size-8 text-muted-foreground/70" />
          {inTrash ? "Trash is empty" : "No media in this view"}
        </div>
      </div>
    );
  }

  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          ref={attachScroll}
          role="group"
          aria-label={inTrash ? "Trashed media" : "Media library"}
          className="min-h-0 flex-1 overflow-y-auto"
          style={zoomStyle(zoom)}
          onKeyDown={onKeyDown}
          onContextMenu={onContextMenu}
        >
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {/* Until the box's width is known (before the first paint) the rows' height is not. */}
            {(width > 0 ? virtualizer.getVirtualItems() : []).map((row) => {
              const first = row.index * columns;
              return (
                <div
                  key={row.key}
                  className="absolute inset-x-0 top-0 grid px-6"
                  style={{
                    height: row.size,
                    transform: `translateY(${row.start}px)`,
                    gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
                    columnGap: GAP,
                    paddingBottom: GAP,
                  }}
                >
                  {items.slice(first, first + columns).map((item, offset) => (
                    <MediaCard
                      key={item.id}
                      item={item}
                      name={relativeMediaPath(item, site)}
                      position={first + offset}
                      selected={selected.has(item.id)}
                      thumbnail={thumbnails.get(item.id) ?? ""}
                      onPress={onPress}
                      onFocusCard={onFocusCard}
                      onArrow={onArrow}
                    />
                  ))}
                </div>
              );
            })}
          </div>
        </div>
      </ContextMenuTrigger>
      {target ? (
        <ContextMenuContent className="w-64" data-media-selection-preserve>
          <CardMenuEntries item={target} selectedCount={selected.has(target.id) ? selectedIds.length : 1} />
        </ContextMenuContent>
      ) : null}
    </ContextMenu>
  );
}
