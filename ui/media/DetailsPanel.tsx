import { ExternalLink, File, FolderOpen, Inbox, Save, X } from "lucide-react";
import { useMemo, type FormEvent, type ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Separator } from "@/components/ui/separator";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { Textarea } from "@/components/ui/textarea";
import type { MediaItem, Site } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useSite } from "@/site/context";
import { isRemoteDeleted, isTrashed } from "@/site/items";
import { emptySelection } from "@/site/selection";
import { emptyMetadataForm, singleSelectedItem } from "@/site/site-state";
import { MediaActionsButton, SelectionActions, SingleItemActions } from "./actions";
import { useMedia, useMediaUi } from "./context";
import { displayPath } from "@/site/items";
import { effectiveStatus, formatBytes, statusGroups } from "./items";
import type { DetailsTab } from "./store";
import { statusPresentation, StatusIcon } from "./status";

const NO_ITEMS: readonly MediaItem[] = [];

/** The third column; `activity` is what its "Activity" tab shows (the frame hands it over). */
export function DetailsPanel({ site, busy, activity }: { site: Site; busy: boolean; activity: ReactNode }) {
  const items = useSite((state) => state.items, NO_ITEMS);
  const selection = useSite((state) => state.selection, emptySelection);
  const single = useMemo(() => singleSelectedItem({ items, selection }), [items, selection]);
  const selected = useMemo(() => {
    if (selection.selectedIds.length < 2) return [];
    // Only the selected records are kept by id, not the whole list.
    const wanted = new Set(selection.selectedIds);
    const byId = new Map<string, MediaItem>();
    for (const item of items) if (wanted.has(item.id)) byId.set(item.id, item);
    return selection.selectedIds.flatMap((id) => byId.get(id) ?? []);
  }, [items, selection]);

  return (
    <aside aria-label="Media details" className="flex min-h-0 flex-col border-l bg-card">
      <div className="flex h-[72px] shrink-0 items-center justify-end border-b px-4">
        <MediaActionsButton />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {single ? (
          <SingleView item={single} site={site} busy={busy} activity={activity} />
        ) : selected.length > 1 ? (
          <SelectionSummary items={selected} />
        ) : (
          <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
            <Inbox aria-hidden className="size-8 text-muted-foreground/70" />
            Select a media item
          </div>
        )}
      </div>
    </aside>
  );
}

function Thumbnail({ item, className, iconClass }: { item: MediaItem; className?: string; iconClass?: string }) {
  const src = useMedia().thumbnails.of(item);
  return src ? (
    <img src={src} alt="" decoding="async" draggable={false} className={cn("size-full object-contain", className)} />
  ) : (
    <File aria-hidden className={cn("text-muted-foreground/70", iconClass)} />
  );
}

function ClearSelection() {
  const media = useMedia();
  return (
    <Button
      variant="ghost"
      size="icon-sm"
      aria-label="Clear selection"
      title="Clear selection"
      onClick={() => media.clearSelection()}
    >
      <X />
    </Button>
  );
}

function SelectionSummary({ items }: { items: MediaItem[] }) {
  let attachments = 0;
  let trashed = 0;
  let deleted = 0;
  let totalSize = 0;
  for (const item of items) {
    if (item.wp_attachment_id != null) attachments += 1;
    if (isTrashed(item)) trashed += 1;
    if (isRemoteDeleted(item)) deleted += 1;
    totalSize += item.filesize ?? 0;
  }
  const rows: Array<[string, string]> = [
    ["Total size", formatBytes(totalSize)],
    ["Local-only", String(items.length - attachments)],
    ["In Trash", String(trashed)],
    ["Deleted in WP", String(deleted)],
  ];
  return (
    <div className="grid gap-4 p-5">
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="text-xs font-medium tracking-wide text-muted-foreground uppercase">Selection</div>
          <h2 className="text-lg font-semibold">{items.length} files selected</h2>
          <p className="text-sm text-muted-foreground">
            {attachments} WordPress attachment{attachments === 1 ? "" : "s"}
          </p>
        </div>
        <ClearSelection />
      </div>
      <dl className="grid gap-2 rounded-lg border p-3 text-sm">
        {rows.map(([label, value]) => (
          <div key={label} className="flex justify-between gap-3">
            <dt className="text-muted-foreground">{label}</dt>
            <dd className="font-medium">{value}</dd>
          </div>
        ))}
        <div className="flex justify-between gap-3">
          <dt className="text-muted-foreground">Status</dt>
          <dd className="flex flex-wrap justify-end gap-1">
            {statusGroups(items).map(({ status, count, first }) => {
              const presentation = statusPresentation(status);
              const Icon = statusPresentation(effectiveStatus(first)).icon;
              return (
                <Badge key={status} variant="outline" className={presentation.badgeClass}>
                  <Icon aria-hidden />
                  {count} {presentation.label}
                </Badge>
              );
            })}
          </dd>
        </div>
      </dl>
      <div className="grid gap-2">
        <div className="text-xs font-medium tracking-wide text-muted-foreground uppercase">Files</div>
        <ul className="grid gap-2" aria-label="Selected files">
          {items.slice(0, 6).map((item) => (
            <li key={item.id} className="flex items-center gap-3 rounded-lg border p-2">
              <div className="flex size-9 shrink-0 items-center justify-center overflow-hidden rounded-md bg-muted">
                <Thumbnail item={item} iconClass="size-4" />
              </div>
              <div className="min-w-0">
                <div className="truncate text-sm font-medium">{item.filename}</div>
                <div className="text-xs text-muted-foreground">
                  {formatBytes(item.filesize)} · {statusPresentation(item.sync_status).label}
                </div>
              </div>
            </li>
          ))}
        </ul>
        {items.length > 6 ? <p className="text-sm text-muted-foreground">+ {items.length - 6} more selected</p> : null}
      </div>
      <Separator />
      <SelectionActions />
    </div>
  );
}

function SingleView({ item, site, busy, activity }: { item: MediaItem; site: Site; busy: boolean; activity: ReactNode }) {
  const media = useMedia();
  const tab = useMediaUi((state) => state.detailsTab);
  return (
    <div className="grid gap-4 p-5">
      <div className="flex items-center justify-between gap-3">
        <h2 className="min-w-0 truncate text-lg font-semibold" title={item.filename}>
          {item.filename}
        </h2>
        <ClearSelection />
      </div>
      <div className="flex aspect-[3/2] items-center justify-center overflow-hidden rounded-lg border bg-muted">
        <Thumbnail item={item} className="p-2" iconClass="size-10" />
      </div>
      <Tabs value={tab} onValueChange={(value) => media.store.setState({ detailsTab: value as DetailsTab })}>
        <TabsList aria-label="Item details">
          <TabsTrigger value="details">Details</TabsTrigger>
          <TabsTrigger value="meta">Meta</TabsTrigger>
          <TabsTrigger value="activity">Activity</TabsTrigger>
        </TabsList>
        <TabsContent value="details" className="pt-4">
          <DetailsRows item={item} site={site} />
          <Separator className="my-4" />
          <SingleItemActions item={item} />
        </TabsContent>
        <TabsContent value="meta" className="pt-4">
          <MetadataForm item={item} busy={busy} />
        </TabsContent>
        <TabsContent value="activity" className="pt-4">
          {activity}
        </TabsContent>
      </Tabs>
    </div>
  );
}

function DetailsRows({ item, site }: { item: MediaItem; site: Site }) {
  const { desktop } = useMedia();
  const presentation = statusPresentation(item.sync_status);
  const dimensions = item.width && item.height ? `${item.width} x ${item.height}` : "Unknown";
  const rows: Array<[string, React.ReactNode]> = [
    [
      "Status",
      <Badge variant="outline" className={presentation.badgeClass}>
        <StatusIcon syncStatus={item.sync_status} effective={effectiveStatus(item)} className="size-3" />
        {presentation.label}
      </Badge>,
    ],
    ["Uploaded", item.remote_modified_at ?? "Not uploaded"],
    ["Size", formatBytes(item.filesize)],
    ["Dimensions", dimensions],
    ["Type", item.mime_type || "Unknown"],
    ["Attachment ID", item.wp_attachment_id != null ? String(item.wp_attachment_id) : "Not uploaded"],
    [
      "URL",
      <LinkButton
        label="Open WordPress URL"
        text={item.remote_url ?? "Not uploaded"}
        icon={<ExternalLink />}
        disabled={!item.remote_url}
        onClick={() => item.remote_url && void desktop.openUrl(item.remote_url)}
      />,
    ],
    [
      "Local path",
      <LinkButton
        label="Show in Folder"
        text={displayPath(item, site)}
        icon={<FolderOpen />}
        disabled={!item.local_path}
        onClick={() => item.local_path && void desktop.revealPath(item.local_path)}
      />,
    ],
  ];
  return (
    <dl className="grid gap-2.5 text-sm">
      {rows.map(([label, value]) => (
        <div key={label} className="grid grid-cols-[92px_minmax(0,1fr)] items-center gap-2">
          <dt className="text-muted-foreground">{label}</dt>
          <dd className="min-w-0 truncate">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function LinkButton({
  label,
  text,
  icon,
  disabled,
  onClick,
}: {
  label: string;
  text: string;
  icon: React.ReactNode;
  disabled: boolean;
  onClick: () => void;
}) {
  return (
    <Button
      variant="link"
      size="sm"
      className="h-auto max-w-full justify-start p-0"
      aria-label={`${label}: ${text}`}
      title={text}
      disabled={disabled}
      onClick={onClick}
    >
      <span className="truncate">{text}</span>
      {icon}
    </Button>
  );
}

function MetadataForm({ item, busy }: { item: MediaItem; busy: boolean }) {
  const media = useMedia();
  const form = useSite((state) => state.metadataForm, emptyMetadataForm);
  const setForm = (next: typeof form) => media.editMetadata(item.site_id, next);
  const disabled = busy || item.wp_attachment_id == null || isTrashed(item);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!disabled) void media.saveMetadata(item, form);
  };

  return (
    <form className="grid gap-4" onSubmit={submit} aria-label="Metadata">
      <div className="grid gap-2">
        <Label htmlFor="alt-text">Alt text</Label>
        <Input id="alt-text" value={form.alt_text} onChange={(event) => setForm({ ...form, alt_text: event.target.value })} />
      </div>
      <div className="grid gap-2">
        <Label htmlFor="caption">Caption</Label>
        <Textarea id="caption" rows={4} value={form.caption} onChange={(event) => setForm({ ...form, caption: event.target.value })} />
      </div>
      <div className="grid gap-2">
        <Label htmlFor="description">Description</Label>
        <Textarea
          id="description"
          rows={5}
          value={form.description}
          onChange={(event) => setForm({ ...form, description: event.target.value })}
        />
      </div>
      <Button type="submit" className="w-full" disabled={disabled}>
        <Save />
        Save Metadata
      </Button>
    </form>
  );
}
