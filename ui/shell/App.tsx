import { Activity, FolderOpen, Inbox, Image as ImageIcon, SlidersHorizontal, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import {
  emptyEvents,
  defaultEventFilters,
  eventRequest,
  loadedEvents,
  type EventFilters,
  type LoadedEvents,
} from "@/activity/events";
import { Toaster } from "@/components/ui/sonner";
import { invoke, openPath, pickFolder } from "@/lib/bridge";
import { createRunCommand } from "@/lib/run-command";
import type { ConnectSiteInput, MediaItem, Site, SiteSettings, SiteSettingsInput } from "@/lib/types";
import { cn } from "@/lib/utils";
import { mediaCounts } from "@/media/items";
import { emptySelection, reconcileWithList, type Selection } from "@/media/selection";
import { AppSettingsPage } from "@/settings/AppSettingsPage";
import { DEFAULT_REFRESH_SECONDS, defaultSettingsForm, settingsFormOf } from "@/settings/site-settings";
import { differenceCount } from "@/sync/current-activity";
import { newlyRemoteDeleted, plural } from "@/sync/remote-deleted";
import { SyncActivityButton } from "@/sync/SyncActivityButton";
import { ConnectDialog, emptyConnectForm } from "./ConnectDialog";
import { Placeholder } from "./Placeholder";
import { Sidebar } from "./Sidebar";
import { hasDetailsPanel, viewTitle, type View } from "./view";
import { WelcomeCard } from "./WelcomeCard";

export function App() {
  const [sites, setSites] = useState<Site[]>([]);
  const [activeSiteId, setActiveSiteId] = useState("");
  const [currentView, setCurrentView] = useState<View>("library");
  const [busyLabel, setBusyLabel] = useState("");
  const [mediaItems, setMediaItems] = useState<MediaItem[]>([]);
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [events, setEvents] = useState<LoadedEvents>(emptyEvents);
  const [eventFilters] = useState<EventFilters>(defaultEventFilters);
  const [savedSettings, setSavedSettings] = useState<SiteSettings | null>(null);
  const [, setSettingsForm] = useState<SiteSettingsInput>(defaultSettingsForm);
  const [connectForm, setConnectForm] = useState<ConnectSiteInput>(emptyConnectForm);
  const [connectOpen, setConnectOpen] = useState(false);
  const [sitePopoverOpen, setSitePopoverOpen] = useState(false);
  const [accountMenuOpen, setAccountMenuOpen] = useState(false);

  const activeSite = useMemo(() => sites.find((site) => site.id === activeSiteId) ?? null, [sites, activeSiteId]);
  const counts = useMemo(() => mediaCounts(mediaItems), [mediaItems]);
  const differences = useMemo(() => differenceCount(mediaItems), [mediaItems]);
  const busy = busyLabel !== "";

  // Async flows read the state of the moment they reach a step, not of the
  // render that started them.
  const latest = useRef({ sites, activeSiteId, currentView, mediaItems, events, eventFilters });
  latest.current = { sites, activeSiteId, currentView, mediaItems, events, eventFilters };

  const runCommand = useMemo(
    () =>
      createRunCommand({
        invoke,
        setBusyLabel,
        showFailure: (message) => toast.error("Action failed", { description: message }),
      }),
    [],
  );

  const replaceMediaList = useCallback((items: MediaItem[]) => {
    setMediaItems(items);
    const ids = new Set(items.map((item) => item.id));
    setSelection((current) => reconcileWithList(current, ids));
  }, []);

  const applySettings = useCallback((settings: SiteSettings) => {
    setSavedSettings(settings);
    setSettingsForm(settingsFormOf(settings));
  }, []);

  const reloadEvents = useCallback(
    async (siteId: string, { resetPage = false }: { resetPage?: boolean } = {}) => {
      if (!siteId) return;
      const page = resetPage ? 1 : latest.current.events.page;
      if (resetPage) setEvents((current) => ({ ...current, page: 1 }));
      const answer = await runCommand("list_events", eventRequest(siteId, page, latest.current.eventFilters), "Loading activity", {
        quiet: true,
      });
      if (latest.current.activeSiteId === siteId) setEvents(loadedEvents(answer));
    },
    [runCommand],
  );

  // Media, activity and settings arrive together or not at all, so the page
  // never shows one site's media beside another site's settings.
  const reloadSiteData = useCallback(
    async (siteId: string) => {
      if (!siteId) {
        setMediaItems([]);
        setEvents(emptyEvents);
        setSavedSettings(null);
        setSelection(emptySelection);
        return;
      }
      setEvents((current) => ({ ...current, page: 1 }));
      const [media, eventPage, settings] = await Promise.all([
        runCommand("list_media", { siteId }, "Loading media"),
        runCommand("list_events", eventRequest(siteId, 1, latest.current.eventFilters), "Loading activity"),
        runCommand("get_site_settings", { siteId }, "Loading settings"),
      ]);
      // Another site was chosen meanwhile: its own reload brings its data.
      if (latest.current.activeSiteId !== siteId) return;
      replaceMediaList(media);
      setEvents(loadedEvents(eventPage));
      applySettings(settings);
    },
    [runCommand, replaceMediaList, applySettings],
  );

  const chooseSite = useCallback(
    async (siteId: string) => {
      setSitePopoverOpen(false);
      setActiveSiteId(siteId);
      latest.current.activeSiteId = siteId;
      setSelection(emptySelection);
      await reloadSiteData(siteId);
    },
    [reloadSiteData],
  );

  const refreshWordPress = useCallback(
    async (siteId: string, { quiet = false }: { quiet?: boolean } = {}) => {
      if (!siteId) return;
      const before = latest.current.mediaItems;
      const items = await runCommand("refresh_remote_media", { siteId }, "Refreshing WordPress media", { quiet });
      if (latest.current.activeSiteId !== siteId) return;
      replaceMediaList(items);
      const deleted = newlyRemoteDeleted(before, items).length;
      if (deleted > 0) {
        toast.warning(`${plural(deleted, "file")} deleted in WordPress`, {
          description: "Review the local copies from the sync progress menu.",
        });
      }
      await reloadEvents(siteId);
    },
    [runCommand, replaceMediaList, reloadEvents],
  );

  useEffect(() => {
    let cancelled = false;
    const start = async () => {
      const list = await runCommand("list_sites", {}, "Loading sites");
      if (cancelled) return;
      setSites(list);
      latest.current.sites = list;
      const first = list[0];
      if (!latest.current.activeSiteId && first) await chooseSite(first.id);
      if (cancelled) return;
      if (list.length > 0) {
        runCommand("refresh_site_icons", {}, "Refreshing site icons", { quiet: true }).then(
          (refreshed) => {
            if (!cancelled) setSites(refreshed);
          },
          () => undefined,
        );
      }
    };
    // A failed start-up was already reported by its toast; nothing else starts.
    start().catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, [runCommand, chooseSite]);

  const navigate = useCallback((view: View) => {
    setCurrentView(view);
    setSelection(emptySelection);
  }, []);

  const openConnect = useCallback(() => {
    setSitePopoverOpen(false);
    setAccountMenuOpen(false);
    setConnectOpen(true);
  }, []);

  const chooseSyncFolder = useCallback(async () => {
    const path = await pickFolder("Choose sync folder").catch(() => null);
    if (path) setConnectForm((form) => ({ ...form, local_root: path }));
  }, []);

  const connect = useCallback(async () => {
    try {
      const site = await runCommand("connect_site", { input: connectForm }, "Connecting WordPress");
      setSites((current) => [...current, site]);
      latest.current.sites = [...latest.current.sites, site];
      setActiveSiteId(site.id);
      latest.current.activeSiteId = site.id;
      setSelection(emptySelection);
      // A new site has no media or activity yet; keeping the previous site's
      // list until the refresh answers would show its files under the new name.
      setMediaItems([]);
      latest.current.mediaItems = [];
      setEvents(emptyEvents);
      setConnectForm((form) => ({ ...form, application_password: "" }));
      setConnectOpen(false);
      applySettings(await runCommand("get_site_settings", { siteId: site.id }, "Loading settings"));
      await refreshWordPress(site.id);
      navigate("library");
    } catch {
      // Reported by runCommand; the steps after the failure do not run.
    }
  }, [runCommand, connectForm, applySettings, refreshWordPress, navigate]);

  const removeSite = useCallback(
    async (site: Site) => {
      if (!window.confirm(`Remove ${site.name} from this app? Local files will stay in place.`)) return;
      try {
        await runCommand("remove_site", { siteId: site.id }, "Removing site");
      } catch {
        return;
      }
      const remaining = latest.current.sites.filter((candidate) => candidate.id !== site.id);
      setSites(remaining);
      latest.current.sites = remaining;
      toast.success("Site removed");
      if (site.id !== latest.current.activeSiteId) return;
      const next = remaining[0]?.id ?? "";
      setActiveSiteId(next);
      latest.current.activeSiteId = next;
      setSelection(emptySelection);
      if (!next && latest.current.currentView === "site-settings") setCurrentView("app-settings");
      await reloadSiteData(next).catch(() => undefined);
    },
    [runCommand, reloadSiteData],
  );

  const openSyncFolder = useCallback(() => {
    if (activeSite) void openPath(activeSite.local_root);
  }, [activeSite]);

  const pick = (siteId: string) => void chooseSite(siteId).catch(() => undefined);

  const threeColumns = hasDetailsPanel(currentView, activeSite);
  const footerText =
    selection.selectedIds.length > 0 ? `${selection.selectedIds.length} selected` : `${counts.active} items`;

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

        <main className="flex min-h-0 min-w-0 flex-col bg-background">
          <header className="flex h-[72px] shrink-0 items-center justify-between gap-4 border-b px-6">
            <h1 className="flex min-w-0 items-center gap-2 text-base font-semibold">
              <FolderOpen className="size-5 shrink-0 text-blue-600" />
              <span className="text-muted-foreground/70">/</span>
              <span className="truncate" data-testid="view-title">
                {viewTitle(currentView, activeSite)}
              </span>
            </h1>
            <SyncActivityButton hasSite={activeSite !== null} busyLabel={busyLabel} differences={differences} />
          </header>

          <div className="min-h-0 flex-1 overflow-y-auto">
            <ViewContent
              view={currentView}
              activeSite={activeSite}
              sites={sites}
              busy={busy}
              refreshSeconds={savedSettings?.remote_refresh_interval_seconds ?? DEFAULT_REFRESH_SECONDS}
              onConnect={openConnect}
              onSelect={pick}
              onSiteSettings={(siteId) => {
                const show = () => navigate("site-settings");
                if (siteId === latest.current.activeSiteId) show();
                else void chooseSite(siteId).catch(() => undefined).then(show);
              }}
              onRemove={(site) => void removeSite(site)}
            />
          </div>

          <footer className="flex h-9 shrink-0 items-center border-t px-6 text-xs text-muted-foreground">
            <span data-testid="footer-count">{footerText}</span>
          </footer>
        </main>

        {threeColumns ? (
          <aside className="flex min-h-0 flex-col border-l bg-card">
            <div className="h-[72px] shrink-0 border-b" />
            <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
              <Inbox className="size-8 text-muted-foreground/70" />
              Select a media item
            </div>
          </aside>
        ) : null}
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
      return (
        <Placeholder
          icon={SlidersHorizontal}
          title="Sync Behavior"
          text="Editing this site's sync settings is not available in this build yet."
        />
      );
    case "activity":
      return (
        <Placeholder icon={Activity} title="Recent Changes" text="The activity log is not available in this build yet." />
      );
    case "trash":
      return <Placeholder icon={Trash2} title="Trash" text="Browsing trashed media is not available in this build yet." />;
    case "library":
      return (
        <Placeholder icon={ImageIcon} title="Media library" text="Browsing media is not available in this build yet." />
      );
  }
}
