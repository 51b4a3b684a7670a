import { FolderOpen } from "lucide-react";
import { useCallback, useEffect, useMemo } from "react";
import { ActivityView } from "@/activity/ActivityView";
import { Toaster } from "@/components/ui/sonner";
import { openPath } from "@/lib/bridge";
import type { Site } from "@/lib/types";
import { cn } from "@/lib/utils";
import { mediaCounts } from "@/media/items";
import { DetailsPanel } from "@/media/DetailsPanel";
import { MediaBrowser } from "@/media/MediaBrowser";
import { useMediaStore } from "@/media/store";
import { AppSettingsPage } from "@/settings/AppSettingsPage";
import { SiteSettingsView } from "@/settings/SiteSettingsView";
import { savedRefreshSeconds, useSettingsStore } from "@/settings/store";
import { differenceCount } from "@/sync/current-activity";
import { useSyncStore } from "@/sync/store";
import { useSyncPulses } from "@/sync/controller";
import { MissingFolderNotice } from "@/sync/MissingFolderNotice";
import { RemovalDialog } from "@/sync/RemovalDialog";
import { SyncActivityButton } from "@/sync/SyncActivityButton";
import { ConversionDialog } from "@/media/ConversionDialog";
import { ConnectDialog } from "./ConnectDialog";
import { DropOverlay, useDropAndSelectionFollowing } from "./DropOverlay";
import { Sidebar } from "./Sidebar";
import { chooseSite, chooseSyncFolder, connect, navigate, openConnect, removeSite, showSiteSettings, startUp } from "./sites";
import { activeSiteOf, useShellStore } from "./store";
import { hasDetailsPanel, viewTitle, type View } from "./view";
import { WelcomeCard } from "./WelcomeCard";

export function App() {
  const sites = useShellStore((state) => state.sites);
  const activeSiteId = useShellStore((state) => state.activeSiteId);
  const currentView = useShellStore((state) => state.currentView);
  const connectOpen = useShellStore((state) => state.connectOpen);
  const connectForm = useShellStore((state) => state.connectForm);
  const sitePopoverOpen = useShellStore((state) => state.sitePopoverOpen);
  const accountMenuOpen = useShellStore((state) => state.accountMenuOpen);
  const { setConnectOpen, setConnectForm, setSitePopoverOpen, setAccountMenuOpen } = useShellStore.getState();
  const busyLabel = useSyncStore((state) => state.busyLabel);
  const busyKind = useSyncStore((state) => state.busyKind);
  const mediaItems = useMediaStore((state) => state.mediaItems);
  const selectedCount = useMediaStore((state) => state.selection.selectedIds.length);
  const refreshSeconds = useSettingsStore(savedRefreshSeconds);

  const activeSite = useMemo(() => activeSiteOf({ sites, activeSiteId }), [sites, activeSiteId]);
  const counts = useMemo(() => mediaCounts(mediaItems), [mediaItems]);
  const differences = useMemo(() => differenceCount(mediaItems), [mediaItems]);
  const busy = busyLabel !== "";

  useSyncPulses();
  useDropAndSelectionFollowing();

  useEffect(() => {
    let cancelled = false;
    // A failed start-up was already reported by its toast; nothing else starts.
    startUp(() => cancelled).catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, []);

  const openSyncFolder = useCallback(() => {
    if (activeSite) void openPath(activeSite.local_root);
  }, [activeSite]);

  const pick = (siteId: string) => void chooseSite(siteId).catch(() => undefined);

  const threeColumns = hasDetailsPanel(currentView, activeSite);
  const footerText =
    selectedCount > 0 ? `${selectedCount} selected` : `${counts.active} items`;

  return (
    <div className="h-full overflow-hidden bg-muted/35">
      <div
        className={cn(
          "grid h-full border-r",
          threeColumns
            ? "min-w-[1180px] grid-cols-[252px_minmax(620px,1fr)_340px]"
            : "min-w-[900px] grid-cols-[252px_minmax(620px,1fr)]",
        )}
      >
        <Sidebar
          sites={sites}
          activeSite={activeSite}
          currentView={currentView}
          busy={busy}
          activeCount={counts.active}
          trashedCount={counts.trashed}
          sitePopoverOpen={sitePopoverOpen}
          onSitePopoverOpenChange={setSitePopoverOpen}
          accountMenuOpen={accountMenuOpen}
          onAccountMenuOpenChange={setAccountMenuOpen}
          onNavigate={navigate}
          onChooseSite={pick}
          onConnect={openConnect}
          onOpenSyncFolder={openSyncFolder}
          onRemoveActiveSite={() => {
            if (activeSite) void removeSite(activeSite);
          }}
        />

        <main className="relative flex min-h-0 min-w-0 flex-col bg-background">
          <header className="flex h-[72px] shrink-0 items-center justify-between gap-4 border-b px-6">
            <h1 className="flex min-w-0 items-center gap-2 text-base font-semibold">
              <FolderOpen className="size-5 shrink-0 text-blue-600" />
              <span className="text-muted-foreground/70">/</span>
              <span className="truncate" data-testid="view-title">
                {viewTitle(currentView, activeSite)}
              </span>
            </h1>
            <SyncActivityButton
              hasSite={activeSite !== null}
              busyLabel={busyLabel}
              busyKind={busyKind}
              differences={differences}
            />
          </header>

          <div className="min-h-0 flex-1 overflow-y-auto">
            {currentView === "library" ? <MissingFolderNotice /> : null}
            <ViewContent
              view={currentView}
              activeSite={activeSite}
              sites={sites}
              busy={busy}
              refreshSeconds={refreshSeconds}
              onConnect={openConnect}
              onSelect={pick}
              onSiteSettings={showSiteSettings}
              onRemove={(site) => void removeSite(site)}
            />
          </div>

          <footer className="flex h-9 shrink-0 items-center border-t px-6 text-xs text-muted-foreground">
            <span data-testid="footer-count">{footerText}</span>
          </footer>
          <DropOverlay />
        </main>

        {threeColumns && activeSite ? <DetailsPanel site={activeSite} busy={busy} /> : null}
      </div>

      <ConnectDialog
        open={connectOpen}
        onOpenChange={setConnectOpen}
        form={connectForm}
        onFormChange={setConnectForm}
        busy={busy}
        onChooseFolder={() => void chooseSyncFolder()}
        onSubmit={() => void connect()}
      />
      <RemovalDialog />
      <ConversionDialog />
      <Toaster />
    </div>
  );
}

function ViewContent({
  view,
  activeSite,
  sites,
  busy,
  refreshSeconds,
  onConnect,
  onSelect,
  onSiteSettings,
  onRemove,
}: {
  view: View;
  activeSite: Site | null;
  sites: Site[];
  busy: boolean;
  refreshSeconds: number;
  onConnect: () => void;
  onSelect: (siteId: string) => void;
  onSiteSettings: (siteId: string) => void;
  onRemove: (site: Site) => void;
}) {
  if (view === "app-settings") {
    return (
      <AppSettingsPage
        sites={sites}
        activeSite={activeSite}
        busy={busy}
        refreshSeconds={refreshSeconds}
        onConnect={onConnect}
        onSelect={onSelect}
        onSiteSettings={onSiteSettings}
        onRemove={onRemove}
      />
    );
  }
  if (!activeSite) return <WelcomeCard onConnect={onConnect} />;
  switch (view) {
    case "site-settings":
      return <SiteSettingsView />;
    case "activity":
      return <ActivityView />;
    case "trash":
    case "library":
      return <MediaBrowser site={activeSite} inTrash={view === "trash"} busy={busy} />;
  }
}
