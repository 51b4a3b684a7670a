import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { ImageIcon } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from "@/components/ui/context-menu";
import type { MediaItem, Site } from "@/lib/types";
import { useSite } from "@/site/context";
import type { Modifiers } from "@/site/selection";
import { CardMenuEntries } from "./actions";
import { useMedia, useMediaUi } from "./context";
import { relativeMediaPath } from "@/site/items";
import { MediaCard } from "./MediaCard";
import { setGridScrolling } from "./scrolling";
import { columnsOf, textAreaHeightOf, zoomStyle } from "./zoom";

const GAP = 16;
const PADDING = 24;
const BORDERS = 4;
const NO_IDS: readonly string[] = [];

export interface MediaGridProps {
  items: readonly MediaItem[];
  site: Site | null;
  inTrash: boolean;
}

/**
 * The grid of cards. Only the rows near the viewport exist; the others are
 * space in a sized box, so a library of any size costs the same to show.
 * The row of the card that has the keyboard focus stays when it scrolls
 * away, and when that card's item goes the focus moves to the card that
 * took its place.
 */
export function MediaGrid({ items, site, inTrash }: MediaGridProps) {
  const media = useMedia();
  const zoom = useMediaUi((state) => state.zoom);
  const contextMenuItemId = useMediaUi((state) => state.contextMenuItemId);
  const selectedIds = useSite((state) => state.selection.selectedIds, NO_IDS);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const indexOf = useCallback((id: string) => items.findIndex((item) => item.id === id), [items]);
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

  // The card with the keyboard focus, and where it stood.
  const focused = useRef<{ id: string; position: number } | null>(null);
  const focusedRow = useRef<number | null>(null);
  focusedRow.current = focused.current ? Math.floor(indexOf(focused.current.id) / columns) : null;
  const rangeExtractor = useCallback((range: Range) => {
    const indexes = defaultRangeExtractor(range);
    const row = focusedRow.current;
    if (row === null || row < 0 || indexes.includes(row)) return indexes;
    return [...indexes, row].sort((a, b) => a - b);
  }, []);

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
    rangeExtractor,
    // Scrolling renders in React's own time instead of synchronously inside
    // every scroll event.
    useFlushSync: false,
    onChange: (instance) => setGridScrolling(instance.isScrolling),
  });
  useEffect(() => virtualizer.measure(), [virtualizer, rowHeight]);
  useEffect(() => () => setGridScrolling(false), []);

  const onPress = useCallback((id: string, position: number, modifiers: Modifiers) => media.pressCard(id, position, modifiers), [media]);
  const onFocusCard = useCallback(
    (id: string, position: number) => {
      focused.current = { id, position };
      media.store.setState({ contextMenuItemId: id });
    },
    [media],
  );

  const focusCard = useCallback(
    (position: number) => {
      const target = media.visible()[position];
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
    [media, virtualizer, columns],
  );
  const onArrow = useCallback(
    (position: number, key: string) => {
      const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns }[key];
      if (step !== undefined) focusCard(position + step);
    },
    [focusCard, columns],
  );

  // The focused card's item went (trashed, deleted, filtered out): the card
  // now at its place, or the last one, takes the focus, unless the user has
  // put it elsewhere meanwhile.
  useLayoutEffect(() => {
    const last = focused.current;
    if (!last) return;
    const now = indexOf(last.id);
    if (now >= 0) {
      last.position = now;
      return;
    }
    const grid = scrollRef.current;
    const elsewhere = document.activeElement && document.activeElement !== document.body && !grid?.contains(document.activeElement);
    if (items.length === 0 || elsewhere) {
      focused.current = null;
      return;
    }
    focusCard(Math.min(last.position, items.length - 1));
  }, [indexOf, items.length, focusCard]);

  // Focus that leaves for another element outside the grid is no longer the grid's.
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget as Node | null;
    if (next && !event.currentTarget.contains(next)) focused.current = null;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "a") {
      event.preventDefault();
      media.selectAllVisible();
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
    media.openContextMenu(id);
  };

  const target = contextMenuItemId ? items[indexOf(contextMenuItemId)] : undefined;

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
          onBlur={onBlur}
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
                      thumbnail={media.thumbnails.of(item)}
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
