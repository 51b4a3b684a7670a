import { FolderOpen } from "lucide-react";
import { useEffect } from "react";
import { useStore } from "zustand";
import { ActivityView } from "@/activity/ActivityView";
import { RecentActivity } from "@/activity/RecentActivity";
import { Toaster } from "@/components/ui/sonner";
import { cn } from "@/lib/utils";
import { MediaProvider } from "@/media/context";
import { ConversionDialog } from "@/media/ConversionDialog";
import { DetailsPanel } from "@/media/DetailsPanel";
import { mediaCounts } from "@/media/items";
import { MediaBrowser } from "@/media/MediaBrowser";
import { SiteSettingsView } from "@/settings/SiteSettingsView";
import { CoreProvider, useActiveSite, useBusy, useSession, useSite } from "@/site/context";
import { DEFAULT_REFRESH_SECONDS } from "@/site/settings";
import { MissingFolderNotice } from "@/sync/MissingFolderNotice";
import { RemovalDialog } from "@/sync/RemovalDialog";
import { SyncActivityButton } from "@/sync/SyncActivityButton";
import { loadAppSettings, quitProgram, saveAppSettings } from "./app-settings";
import { AppSettingsPage, type AppSettingsPageProps } from "./AppSettingsPage";
import { ConnectDialog } from "./ConnectDialog";
import { DropOverlay, useFileDrops } from "./DropOverlay";
import type { Page } from "./page";
import { Sidebar } from "./Sidebar";
import { chooseSite, chooseSyncFolder, connect, navigate, openConnect, removeSite, showSiteSettings, startUp } from "./sites";
import { hasDetailsPanel, viewTitle, type View } from "./view";
import { WelcomeCard } from "./WelcomeCard";

/**
 * The whole page: the frame around the features of `page`, made by the
 * app's entry. The page runs whether the window is shown or not; while it
 * is hidden, nothing is drawn, so what only drawing needs (the grid, its
 * thumbnails, the panels) is let go, and comes back when it is shown.
 */
export function App({ page }: { page: Page }) {
  const visible = useStore(page.window, (state) => state.visible);

  useEffect(() => {
    page.engine.start();
    // A failed start-up was already reported by its toast; nothing else starts.
    startUp(page).catch(() => undefined);
    return () => page.dispose();
  }, [page]);

  return (
    <CoreProvider value={page.core}>
      <MediaProvider value={page.media}>{visible ? <Frame page={page} /> : null}</MediaProvider>
    </CoreProvider>
  );
}

const NO_COUNTS = { active: 0, trashed: 0 };

function Frame({ page }: { page: Page }) {
  const { shell, engine } = page;
  const sites = useSession((state) => state.sites);
  const currentView = useSession((state) => state.view);
  const activeSite = useActiveSite();
  const connectOpen = useStore(shell, (state) => state.connectOpen);
  const connectForm = useStore(shell, (state) => state.connectForm);
  const sitePopoverOpen = useStore(shell, (state) => state.sitePopoverOpen);
  const accountMenuOpen = useStore(shell, (state) => state.accountMenuOpen);
  const appSettings = useStore(shell, (state) => state.appSettings);
  const appSettingsError = useStore(shell, (state) => state.appSettingsError);
  const appSettingsSaving = useStore(shell, (state) => state.appSettingsSaving);
  const busy = useBusy();
  // Numbers only: a new list with the same counts draws nothing here.
  const activeCount = useSite((state) => mediaCounts(state.items).active, NO_COUNTS.active);
  const trashedCount = useSite((state) => mediaCounts(state.items).trashed, NO_COUNTS.trashed);
  const selectedCount = useSite((state) => state.selection.selectedIds.length, 0);
  const refreshSeconds = useSite((state) => state.savedSettings.remote_refresh_interval_seconds, DEFAULT_REFRESH_SECONDS);

  useFileDrops(page);

  // The program's own settings are the window's: read each time they are shown.
  useEffect(() => {
    if (currentView === "app-settings") void loadAppSettings(page);
  }, [page, currentView]);

  const openSyncFolder = () => {
    if (activeSite) void page.desktop.openPath(activeSite.local_root);
  };
  const pick = (siteId: string) => void chooseSite(page, siteId).catch(() => undefined);
  const go = (view: View) => navigate(page, view);

  const threeColumns = hasDetailsPanel(currentView, activeSite);
  const footerText = selectedCount > 0 ? `${selectedCount} selected` : `${activeCount} items`;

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
          activeCount={activeCount}
          trashedCount={trashedCount}
          sitePopoverOpen={sitePopoverOpen}
          onSitePopoverOpenChange={(open) => shell.setState({ sitePopoverOpen: open })}
          accountMenuOpen={accountMenuOpen}
          onAccountMenuOpenChange={(open) => shell.setState({ accountMenuOpen: open })}
          onNavigate={go}
          onChooseSite={pick}
          onConnect={() => openConnect(page)}
          onOpenSyncFolder={openSyncFolder}
          onRemoveActiveSite={() => {
            if (activeSite) void removeSite(page, activeSite);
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
            <SyncActivityButton />
          </header>

          <div className="min-h-0 flex-1 overflow-y-auto">
            {currentView === "library" ? <MissingFolderNotice /> : null}
            <ViewContent
              view={currentView}
              activeSite={activeSite}
              sites={sites}
              busy={busy}
              refreshSeconds={refreshSeconds}
              onConnect={() => openConnect(page)}
              onSelect={pick}
              onSiteSettings={(siteId) => showSiteSettings(page, siteId)}
              onRemove={(site) => void removeSite(page, site)}
              background={{
                settings: appSettings,
                error: appSettingsError,
                saving: appSettingsSaving,
                onChange: (change) => void saveAppSettings(page, change),
                onQuit: () => quitProgram(page),
              }}
            />
          </div>

          <footer className="flex h-9 shrink-0 items-center border-t px-6 text-xs text-muted-foreground">
            <span data-testid="footer-count">{footerText}</span>
          </footer>
          <DropOverlay />
        </main>

        {threeColumns && activeSite ? <DetailsPanel site={activeSite} busy={busy} activity={<RecentActivity />} /> : null}
      </div>

      <ConnectDialog
        open={connectOpen}
        onOpenChange={(open) => shell.setState({ connectOpen: open })}
        form={connectForm}
        onFormChange={(form) => shell.setState({ connectForm: form })}
        busy={busy}
        onChooseFolder={() => void chooseSyncFolder(page)}
        onSubmit={() => void connect(page)}
      />
      <RemovalDialog engine={engine} />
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
  background,
}: AppSettingsPageProps & { view: View }) {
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
        background={background}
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
