import { useState } from "react";
import { Grid2x2, List, Search, SlidersHorizontal, Upload, ZoomIn, ZoomOut } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Separator } from "@/components/ui/separator";
import { Slider } from "@/components/ui/slider";
import { cn } from "@/lib/utils";
import { useMedia, useMediaUi } from "./context";
import type { StatusFilter } from "./store";
import { columnsOf } from "./zoom";

const STATUS_OPTIONS: ReadonlyArray<[StatusFilter, string]> = [
  ["all", "All statuses"],
  ["synced", "Synced"],
  ["pending_download", "Remote only"],
  ["pending_upload", "Local only"],
  ["pending_replace", "Changed locally"],
  ["pending_delete", "Removed locally"],
  ["deleted_on_remote", "Deleted in WordPress"],
  ["ignored", "Accepted"],
  ["trashed", "Trashed"],
  ["conflict", "Conflict"],
  ["error", "Error"],
];

type ActionName = "Refresh WordPress" | "Scan local folder" | "Add files..." | "Download remote-only" | "Upload local changes";
const ACTIONS: ActionName[] = ["Refresh WordPress", "Scan local folder", "Add files...", "Download remote-only", "Upload local changes"];

export function MediaToolbar({ siteId, inTrash, busy }: { siteId: string; inTrash: boolean; busy: boolean }) {
  const media = useMedia();
  const searchText = useMediaUi((state) => state.searchText);
  const statusFilter = useMediaUi((state) => state.statusFilter);
  const zoom = useMediaUi((state) => state.zoom);
  const setZoom = (value: number) => media.store.setState({ zoom: value });
  const [filtersOpen, setFiltersOpen] = useState(false);
  const hasSite = siteId !== "";

  // The user's sync runs report their own failures.
  const run = (action: ActionName) => {
    const { sync } = media;
    if (action === "Add files...") return media.addFilesFromPicker();
    if (action === "Refresh WordPress") return sync.refresh(siteId);
    if (action === "Scan local folder") return sync.scan(siteId);
    if (action === "Download remote-only") return sync.downloadPending(siteId);
    return sync.uploadPending(siteId);
  };

  return (
    <div data-media-selection-preserve className="flex shrink-0 items-center gap-2 border-b px-6 py-3">
      <div className="relative w-full sm:max-w-72 lg:max-w-80">
        <Search aria-hidden className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
        <Input
          type="search"
          aria-label="Search media"
          placeholder="Search media..."
          className="pl-9"
          disabled={!hasSite}
          value={searchText}
          onChange={(event) => media.setSearchText(event.target.value)}
        />
      </div>
      <Popover open={filtersOpen} onOpenChange={setFiltersOpen}>
        <PopoverTrigger asChild>
          <Button
            variant="outline"
            size="icon-sm"
            aria-label="View and filter controls"
            title="View and filter controls"
            disabled={!hasSite}
            className={cn("size-9", statusFilter !== "all" && "border-blue-200 bg-blue-50 text-blue-700 hover:bg-blue-50/80 hover:text-blue-700")}
          >
            <SlidersHorizontal />
          </Button>
        </PopoverTrigger>
        <PopoverContent align="start" className="w-80" aria-label="View and filters" data-media-selection-preserve>
          <div className="grid gap-4">
            <div className="grid gap-1">
              <h2 className="text-sm font-semibold">View and filters</h2>
              <p className="text-sm text-muted-foreground">Adjust the media list and run sync actions.</p>
            </div>
            <div className="grid gap-2">
              <Label htmlFor="media-status-filter">Status</Label>
              <Select value={statusFilter} onValueChange={(value) => media.setStatusFilter(value as StatusFilter)}>
                <SelectTrigger id="media-status-filter">
                  <SelectValue placeholder="All statuses" />
                </SelectTrigger>
                <SelectContent data-media-selection-preserve>
                  {STATUS_OPTIONS.map(([value, label]) => (
                    <SelectItem key={value} value={value}>
                      {label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <div className="grid gap-2">
              <span className="text-sm font-medium" id="media-layout-label">
                Layout
              </span>
              <div className="grid grid-cols-2 gap-2" role="group" aria-labelledby="media-layout-label">
                <Button variant="outline" size="sm" disabled>
                  <List />
                  List
                </Button>
                <Button variant="secondary" size="sm" aria-pressed="true" className="border border-blue-200 bg-blue-50 text-blue-700">
                  <Grid2x2 />
                  Grid
                </Button>
              </div>
            </div>
            <div className="grid gap-2">
              <div className="flex items-center justify-between text-sm">
                <span className="font-medium">Zoom</span>
                <span className="text-muted-foreground">{columnsOf(zoom)} columns</span>
              </div>
              <div className="flex items-center gap-3">
                <ZoomOut aria-hidden className="size-4 text-muted-foreground" />
                <Slider
                  aria-label="Media grid zoom"
                  min={0}
                  max={4}
                  step={1}
                  value={[zoom]}
                  onValueChange={([value]) => setZoom(value ?? zoom)}
                />
                <ZoomIn aria-hidden className="size-4 text-muted-foreground" />
              </div>
            </div>
            <Separator />
            <div className="grid gap-2">
              <span className="text-sm font-medium" id="media-actions-label">
                Actions
              </span>
              <div className="grid gap-1" role="group" aria-labelledby="media-actions-label">
                {ACTIONS.map((action) => (
                  <Button
                    key={action}
                    variant="ghost"
                    size="sm"
                    className="justify-start"
                    disabled={busy}
                    onClick={() => {
                      setFiltersOpen(false);
                      void run(action).catch(() => undefined);
                    }}
                  >
                    {action}
                  </Button>
                ))}
              </div>
            </div>
          </div>
        </PopoverContent>
      </Popover>
      {!inTrash ? (
        <Button className="ml-auto" disabled={!hasSite || busy} onClick={() => void media.addFilesFromPicker()}>
          <Upload />
          Add Files
        </Button>
      ) : null}
    </div>
  );
}
