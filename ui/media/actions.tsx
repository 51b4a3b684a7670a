// Where the media actions are offered: the context menu of a card, the
// "Media actions" popover of the details panel and the buttons under the
// details. What each entry does is in operations.ts.
import {
  CircleCheck,
  CloudUpload,
  Download,
  ExternalLink,
  FolderOpen,
  RefreshCw,
  Replace,
  Settings,
  Trash2,
  TriangleAlert,
  Undo2,
  Upload,
  type LucideIcon,
} from "lucide-react";
import { Fragment, useMemo } from "react";
import { Button } from "@/components/ui/button";
import { ContextMenuItem, ContextMenuLabel, ContextMenuSeparator } from "@/components/ui/context-menu";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import type { MediaItem } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useActiveSite, useBusy, useSession, useSite } from "@/site/context";
import { singleSelectedItem } from "@/site/site-state";
import {
  offeredSelectionActions,
  showsLocalOnlyNote,
  singleEntries,
  visibleSelected,
  type Entry,
  type SelectionAction,
  type SingleAction,
} from "./action-rules";
import { useMedia, useMediaUi, useVisibleItems } from "./context";

const ICONS: Record<SingleAction, LucideIcon> = {
  "show-in-folder": FolderOpen,
  "open-url": ExternalLink,
  accept: CircleCheck,
  resume: RefreshCw,
  "delete-local-copy": Trash2,
  "upload-again": Upload,
  restore: Undo2,
  "delete-permanently": Trash2,
  replace: Replace,
  download: Download,
  "move-to-trash": Trash2,
  upload: CloudUpload,
};

const SELECTION_ICONS: Record<SelectionAction, LucideIcon> = {
  restore: Undo2,
  "delete-permanently": Trash2,
  "move-to-trash": Trash2,
  "delete-local-copies": Trash2,
};

const NO_IDS: readonly string[] = [];

/** The selected items among the visible ones, in selection order: what selection actions reach. */
function useVisibleSelection(): MediaItem[] {
  const visible = useVisibleItems();
  const selectedIds = useSite((state) => state.selection.selectedIds, NO_IDS);
  return useMemo(() => visibleSelected(selectedIds, visible), [selectedIds, visible]);
}

// --- context menu ------------------------------------------------------------

export function CardMenuEntries({ item, selectedCount }: { item: MediaItem; selectedCount: number }) {
  const media = useMedia();
  const busy = useBusy();
  const selection = useVisibleSelection();
  if (selectedCount > 1) {
    const offered = offeredSelectionActions(selection);
    return (
      <>
        <ContextMenuLabel className="truncate">{selectedCount} selected files</ContextMenuLabel>
        <ContextMenuSeparator />
        {offered.length === 0 ? <ContextMenuLabel>No actions available</ContextMenuLabel> : null}
        {offered.map((spec) => {
          const Icon = SELECTION_ICONS[spec.action];
          return (
            <ContextMenuItem
              key={spec.action}
              variant={spec.destructive ? "destructive" : "default"}
              disabled={busy}
              onSelect={() => void media.runSelectionAction(spec.action)}
            >
              <Icon />
              {spec.label}
            </ContextMenuItem>
          );
        })}
      </>
    );
  }
  const entries = singleEntries(item, "menu", busy);
  return (
    <>
      <ContextMenuLabel className="truncate">{item.filename}</ContextMenuLabel>
      <ContextMenuSeparator />
      {entries.map((entry) => {
        const Icon = ICONS[entry.action];
        return (
          <Fragment key={entry.action}>
            <ContextMenuItem
              variant={entry.destructive ? "destructive" : "default"}
              disabled={entry.disabled}
              onSelect={() => void media.runSingleAction(entry.action, item)}
            >
              <Icon />
              {entry.label}
            </ContextMenuItem>
            {entry.separatorAfter ? <ContextMenuSeparator /> : null}
          </Fragment>
        );
      })}
    </>
  );
}

// --- the "Media actions" popover ------------------------------------------------

function PopoverEntry({
  icon: Icon,
  label,
  disabled,
  destructive,
  onChoose,
}: {
  icon: LucideIcon;
  label: string;
  disabled: boolean;
  destructive?: boolean;
  onChoose: () => void;
}) {
  const media = useMedia();
  return (
    <Button
      variant="ghost"
      size="sm"
      className={cn("justify-start", destructive && "text-destructive hover:text-destructive")}
      disabled={disabled}
      onClick={() => {
        // The popover closes before the action asks or runs.
        media.store.setState({ popoverOpen: false });
        onChoose();
      }}
    >
      <Icon />
      {label}
    </Button>
  );
}

export function MediaActionsButton() {
  const media = useMedia();
  const busy = useBusy();
  const open = useMediaUi((state) => state.popoverOpen);
  const hasSite = useActiveSite() !== null;
  const single = useSession((state) => (state.site ? singleSelectedItem(state.site) : null));
  const selectedCount = useSite((state) => state.selection.selectedIds.length, 0);
  const selection = useVisibleSelection();
  const disabled = !hasSite || selectedCount === 0 || busy;

  const description = selectedCount > 1 ? `${selectedCount} selected files` : (single?.filename ?? "Select a file");
  let body: React.ReactNode;
  if (selectedCount > 1) {
    const offered = offeredSelectionActions(selection);
    body =
      offered.length === 0 ? (
        <p className="text-sm text-muted-foreground">No actions are available for this selection.</p>
      ) : (
        offered.map((spec) => (
          <PopoverEntry
            key={spec.action}
            icon={SELECTION_ICONS[spec.action]}
            label={spec.label}
            destructive={spec.destructive}
            disabled={busy}
            onChoose={() => void media.runSelectionAction(spec.action)}
          />
        ))
      );
  } else if (single) {
    body = singleEntries(single, "popover", busy).map((entry) => (
      <PopoverEntry
        key={entry.action}
        icon={ICONS[entry.action]}
        label={entry.label}
        destructive={entry.destructive}
        disabled={entry.disabled}
        onChoose={() => void media.runSingleAction(entry.action, single)}
      />
    ));
  } else {
    body = <p className="text-sm text-muted-foreground">Select a media file to show actions.</p>;
  }

  return (
    <Popover open={open && !disabled} onOpenChange={(next) => media.store.setState({ popoverOpen: next })}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label="Media actions" title="Media actions" disabled={disabled}>
          <Settings />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-72" aria-label="Media actions" data-media-selection-preserve>
        <div className="grid gap-3">
          <div className="grid gap-1">
            <h2 className="text-sm font-semibold">Media actions</h2>
            <p className="truncate text-sm text-muted-foreground">{description}</p>
          </div>
          <div className="grid gap-1">{body}</div>
        </div>
      </PopoverContent>
    </Popover>
  );
}

// --- buttons under the details --------------------------------------------------

function ActionButton({ entry, item }: { entry: Entry; item: MediaItem }) {
  const media = useMedia();
  const Icon = ICONS[entry.action];
  return (
    <Button
      variant={entry.destructive ? "destructive" : "outline"}
      className="w-full justify-start"
      disabled={entry.disabled}
      onClick={() => void media.runSingleAction(entry.action, item)}
    >
      <Icon />
      {entry.label}
    </Button>
  );
}

/** The single item's action buttons under its details. */
export function SingleItemActions({ item }: { item: MediaItem }) {
  const busy = useBusy();
  const entries = singleEntries(item, "panel", busy);
  const deletedAt = entries.findIndex((entry) => entry.action === "delete-local-copy");
  return (
    <div className="grid gap-2">
      {entries.map((entry, index) => (
        <Fragment key={entry.action}>
          {index === deletedAt ? (
            <div role="note" className="flex gap-2.5 rounded-lg border border-orange-200 bg-orange-50 p-3 text-sm text-orange-900">
              <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0 text-orange-600" />
              <div className="grid gap-0.5">
                <div className="font-semibold">Deleted in WordPress</div>
                <p>This attachment was permanently deleted in WordPress. The local file is still on disk.</p>
              </div>
            </div>
          ) : null}
          <ActionButton entry={entry} item={item} />
        </Fragment>
      ))}
    </div>
  );
}

/** The selection's action buttons and note under the summary. */
export function SelectionActions() {
  const media = useMedia();
  const busy = useBusy();
  const selection = useVisibleSelection();
  const offered = offeredSelectionActions(selection);
  return (
    <div className="grid gap-2">
      {offered.map((spec) => {
        const Icon = SELECTION_ICONS[spec.action];
        return (
          <Button
            key={spec.action}
            variant={spec.destructive ? "destructive" : "outline"}
            className="w-full justify-start"
            disabled={busy}
            onClick={() => void media.runSelectionAction(spec.action)}
          >
            <Icon />
            {spec.button}
          </Button>
        );
      })}
      {showsLocalOnlyNote(selection) ? (
        <p className="text-sm text-muted-foreground">
          Other local-only files are skipped because they do not have a WordPress attachment yet.
        </p>
      ) : null}
    </div>
  );
}
