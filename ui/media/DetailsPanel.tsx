import { ExternalLink, File, FolderOpen, Inbox, Save, X } from "lucide-react";
import { useMemo, type FormEvent } from "react";
import { toast } from "sonner";
import { reloadEvents } from "@/activity/load";
import { eventPresentation, formatEventTime } from "@/activity/presentation";
import { useActivityStore } from "@/activity/store";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Separator } from "@/components/ui/separator";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { Textarea } from "@/components/ui/textarea";
import { openPath, openUrl } from "@/lib/bridge";
import type { MediaItem, Site } from "@/lib/types";
import { cn } from "@/lib/utils";
import { runCommand } from "@/shell/commands";
import { MediaActionsButton, SelectionActions, SingleItemActions } from "./actions";
import { displayPath, effectiveStatus, formatBytes, isRemoteDeleted, isTrashed } from "./items";
import { singleSelectedItem, useMediaStore, type DetailsTab } from "./store";
import { statusPresentation, StatusIcon } from "./status";

export function DetailsPanel({ site, busy }: { site: Site; busy: boolean }) {
  const mediaItems = useMediaStore((state) => state.mediaItems);
  const selection = useMediaStore((state) => state.selection);
  const single = useMemo(() => singleSelectedItem({ mediaItems, selection }), [mediaItems, selection]);
  const selected = useMemo(() => {
    if (selection.selectedIds.length < 2) return [];
    const byId = new Map(mediaItems.map((item) => [item.id, item]));
    return selection.selectedIds.flatMap((id) => byId.get(id) ?? []);
  }, [mediaItems, selection]);

  return (
    <aside aria-label="Media details" className="flex min-h-0 flex-col border-l bg-card">
      <div className="flex h-[72px] shrink-0 items-center justify-end border-b px-4">
        <MediaActionsButton />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {single ? (
          <SingleView item={single} site={site} busy={busy} />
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

function Thumbnail({ id, className, iconClass }: { id: string; className?: string; iconClass?: string }) {
  const src = useMediaStore((state) => state.thumbnails.get(id) ?? "");
  return src ? (
    <img src={src} alt="" decoding="async" draggable={false} className={cn("size-full object-contain", className)} />
  ) : (
    <File aria-hidden className={cn("text-muted-foreground/70", iconClass)} />
  );
}

function ClearSelection() {
  return (
    <Button
      variant="ghost"
      size="icon-sm"
      aria-label="Clear selection"
      title="Clear selection"
      onClick={() => useMediaStore.getState().clearSelection()}
    >
      <X />
    </Button>
  );
}

function SelectionSummary({ items }: { items: MediaItem[] }) {
  const attachments = items.filter((item) => item.wp_attachment_id != null).length;
  const statuses = new Map<string, MediaItem[]>();
  for (const item of items) statuses.set(item.sync_status, [...(statuses.get(item.sync_status) ?? []), item]);
  const totalSize = items.reduce((sum, item) => sum + (item.filesize ?? 0), 0);
  const rows: Array<[string, string]> = [
    ["Total size", formatBytes(totalSize)],
    ["Local-only", String(items.length - attachments)],
    ["In Trash", String(items.filter(isTrashed).length)],
    ["Deleted in WP", String(items.filter(isRemoteDeleted).length)],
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
            {[...statuses].map(([status, group]) => {
              const presentation = statusPresentation(status);
              const Icon = statusPresentation(effectiveStatus(group[0] as MediaItem)).icon;
              return (
                <Badge key={status} variant="outline" className={presentation.badgeClass}>
                  <Icon aria-hidden />
                  {group.length} {presentation.label}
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
                <Thumbnail id={item.id} iconClass="size-4" />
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
      <SelectionActions items={items} />
    </div>
  );
}

function SingleView({ item, site, busy }: { item: MediaItem; site: Site; busy: boolean }) {
  const tab = useMediaStore((state) => state.detailsTab);
  return (
    <div className="grid gap-4 p-5">
      <div className="flex items-center justify-between gap-3">
        <h2 className="min-w-0 truncate text-lg font-semibold" title={item.filename}>
          {item.filename}
        </h2>
        <ClearSelection />
      </div>
      <div className="flex aspect-[3/2] items-center justify-center overflow-hidden rounded-lg border bg-muted">
        <Thumbnail id={item.id} className="p-2" iconClass="size-10" />
      </div>
      <Tabs value={tab} onValueChange={(value) => useMediaStore.getState().setDetailsTab(value as DetailsTab)}>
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
          <RecentActivity />
        </TabsContent>
      </Tabs>
    </div>
  );
}

function DetailsRows({ item, site }: { item: MediaItem; site: Site }) {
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
        onClick={() => item.remote_url && void openUrl(item.remote_url)}
      />,
    ],
    [
      "Local path",
      <LinkButton
        label="Open local file"
        text={displayPath(item, site)}
        icon={<FolderOpen />}
        disabled={!item.local_path}
        onClick={() => item.local_path && void openPath(item.local_path)}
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
  const form = useMediaStore((state) => state.metadataForm);
  const setForm = useMediaStore.getState().setMetadataForm;
  const disabled = busy || item.wp_attachment_id == null || isTrashed(item);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (disabled) return;
    try {
      const saved = await runCommand(
        "update_metadata",
        { siteId: item.site_id, mediaItemId: item.id, metadata: useMediaStore.getState().metadataForm },
        "Saving metadata",
      );
      useMediaStore.getState().mergeItem(saved);
      toast.success("Metadata saved");
      await reloadEvents(item.site_id).catch(() => undefined);
    } catch {
      // Reported by runCommand.
    }
  };

  return (
    <form className="grid gap-4" onSubmit={(event) => void submit(event)} aria-label="Metadata">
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

function RecentActivity() {
  const events = useActivityStore((state) => state.events.items);
  if (events.length === 0) return <p className="text-sm text-muted-foreground">No activity yet.</p>;
  return (
    <ul className="grid gap-2" aria-label="Recent activity">
      {events.slice(0, 8).map((event) => {
        const presentation = eventPresentation(event);
        const ActionIcon = presentation.actionIcon;
        const SourceIcon = presentation.sourceIcon;
        return (
          <li key={event.id} className="flex gap-3 rounded-lg border p-2.5">
            <div className={cn("flex size-8 shrink-0 items-center justify-center rounded-md", presentation.symbolClass)}>
              <ActionIcon aria-hidden className="size-4" />
            </div>
            <div className="min-w-0">
              <div className="flex items-center gap-1.5 text-sm font-medium">
                {presentation.title}
                <SourceIcon aria-label={presentation.sourceLabel} className={cn("size-3.5", presentation.sideClass)} />
              </div>
              <div className="truncate text-xs text-muted-foreground">
                {event.message || formatEventTime(event.created_at)}
              </div>
            </div>
          </li>
        );
      })}
    </ul>
  );
}
