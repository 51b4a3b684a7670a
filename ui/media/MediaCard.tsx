import { Check, File } from "lucide-react";
import { memo, useState, useSyncExternalStore, type KeyboardEvent, type MouseEvent } from "react";
import type { MediaItem } from "@/lib/types";
import { cn } from "@/lib/utils";
import type { Modifiers } from "@/site/selection";
import { effectiveStatus, formatBytes } from "./items";
import { isGridScrolling, subscribeGridScrolling } from "./scrolling";
import { StatusIcon, statusLabel } from "./status";

export interface MediaCardProps {
  item: MediaItem;
  /** The item's path in the library, which tells same-named files apart. */
  name: string;
  position: number;
  selected: boolean;
  thumbnail: string;
  onPress: (id: string, position: number, modifiers: Modifiers) => void;
  onFocusCard: (id: string, position: number) => void;
  onArrow: (position: number, key: string) => void;
}

const modifiersOf = (event: MouseEvent | KeyboardEvent): Modifiers => ({
  shift: event.shiftKey,
  toggle: event.ctrlKey || event.metaKey,
});

/**
 * The thumbnail. A card that appears while the grid scrolls gets its image
 * once the grid comes to rest; from then on the image stays, whatever the
 * scrolling does. Only this part renders again when scrolling stops.
 */
function CardImage({ src }: { src: string }) {
  const scrolling = useSyncExternalStore(subscribeGridScrolling, isGridScrolling);
  const [shown, setShown] = useState(!scrolling);
  if (!scrolling && !shown) setShown(true);
  if (!shown) return null;
  return <img src={src} alt="" loading="lazy" decoding="async" draggable={false} className="size-full object-contain p-1" />;
}

function MediaCardView({ item, name, position, selected, thumbnail, onPress, onFocusCard, onArrow }: MediaCardProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter" || event.key === " ") {
      // Space would scroll the grid.
      event.preventDefault();
      onPress(item.id, position, modifiersOf(event));
    } else if (event.key.startsWith("Arrow")) {
      event.preventDefault();
      onArrow(position, event.key);
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      aria-label={`${name}, ${formatBytes(item.filesize)}, ${statusLabel(item.sync_status)}`}
      data-media-id={item.id}
      data-media-selection-preserve
      className={cn(
        "media-card group relative flex cursor-default flex-col overflow-hidden rounded-lg border-2 bg-card text-left outline-none select-none focus-visible:ring-[3px] focus-visible:ring-ring/60",
        selected ? "border-blue-500" : "border-transparent hover:border-blue-200",
      )}
      onClick={(event) => onPress(item.id, position, modifiersOf(event))}
      onKeyDown={onKeyDown}
      onFocus={() => onFocusCard(item.id, position)}
    >
      {selected ? (
        <span className="absolute top-2 right-2 z-10 flex size-6 items-center justify-center rounded-full bg-blue-500 text-white shadow-sm">
          <Check aria-hidden className="size-4" />
        </span>
      ) : null}
      <div className="flex aspect-[3/2] items-center justify-center bg-muted">
        {thumbnail ? (
          <CardImage src={thumbnail} />
        ) : (
          <File aria-hidden className="size-9 text-muted-foreground/70" />
        )}
      </div>
      <div className="flex min-h-14 flex-col justify-center gap-0.5 px-2.5 py-2">
        <span
          title={item.filename}
          className="truncate text-[length:var(--media-name-size)] leading-[var(--media-name-line)] font-semibold"
        >
          {item.filename}
        </span>{" "}
        <span className="flex items-center gap-1.5 text-[length:var(--media-status-size)] leading-[var(--media-status-line)] text-muted-foreground">
          <StatusIcon syncStatus={item.sync_status} effective={effectiveStatus(item)} />
          {formatBytes(item.filesize)}
        </span>
      </div>
    </div>
  );
}

// A card renders again only when what it shows can have changed: its record
// (kept as the same object while its fields are unchanged), its place among
// the visible items, its selection or its thumbnail.
export const MediaCard = memo(
  MediaCardView,
  (before, after) =>
    before.item === after.item &&
    before.name === after.name &&
    before.position === after.position &&
    before.selected === after.selected &&
    before.thumbnail === after.thumbnail &&
    before.onPress === after.onPress &&
    before.onFocusCard === after.onFocusCard &&
    before.onArrow === after.onArrow,
);
MediaCard.displayName = "MediaCard";
