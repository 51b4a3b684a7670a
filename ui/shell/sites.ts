// The site flows: start-up, choosing, connecting and removing a site. They
// read the stores when they reach a step, so a late answer sees the state of
// that moment, not of the render that started the flow.
import { toast } from "sonner";
import { emptyEvents } from "@/activity/events";
import { startEventLoad } from "@/activity/load";
import { useActivityStore } from "@/activity/store";
import { localFileBase, pickFolder } from "@/lib/bridge";
import type { Site } from "@/lib/types";
import { useMediaStore } from "@/media/store";
import { useSettingsStore } from "@/settings/store";
import { requestLocalPulse } from "@/sync/controller";
import { refreshWordPress } from "@/sync/runs";
import { runCommand } from "./commands";
import { useShellStore } from "./store";
import type { View } from "./view";

const shell = () => useShellStore.getState();

// Media, activity and settings arrive together or not at all, so the page
// never shows one site's media beside another site's settings.
export async function reloadSiteData(siteId: string): Promise<void> {
  if (!siteId) {
    useMediaStore.getState().replaceList([]);
    useActivityStore.getState().setEvents(emptyEvents);
    useSettingsStore.getState().clearSettings();
    useMediaStore.getState().clearSelection();
    return;
  }
  useActivityStore.getState().setEventPage(1);
  const events = startEventLoad(siteId, 1);
  const [media, eventPage, settings] = await Promise.all([
    runCommand("list_media", { siteId }, "Loading media"),
    runCommand("list_events", events.request, "Loading activity"),
    runCommand("get_site_settings", { siteId }, "Loading settings"),
  ]);
  // Another site was chosen meanwhile: its own reload brings its data.
  if (shell().activeSiteId !== siteId) return;
  useMediaStore.getState().replaceList(media);
  events.apply(eventPage);
  useSettingsStore.getState().applySettings(settings);
}

export async function chooseSite(siteId: string): Promise<void> {
  const previous = shell().activeSiteId;
  shell().setSitePopoverOpen(false);
  shell().setActiveSiteId(siteId);
  useMediaStore.getState().clearSelection();
  try {
    await reloadSiteData(siteId);
  } catch (error) {
    // The previous site's media and settings are still loaded: keep them
    // with their own site, so pulses never apply them to another one.
    if (shell().activeSiteId === siteId) shell().setActiveSiteId(previous);
    throw error;
  }
  requestLocalPulse();
}

export function navigate(view: View): void {
  shell().setCurrentView(view);
  // The status filter of the library could hide the whole trash.
  if (view === "trash") useMediaStore.getState().setStatusFilter("all");
  useMediaStore.getState().clearSelection();
}

export function openConnect(): void {
  shell().setSitePopoverOpen(false);
  shell().setAccountMenuOpen(false);
  shell().setConnectOpen(true);
}

export async function chooseSyncFolder(): Promise<void> {
  const path = await pickFolder("Choose sync folder").catch(() => null);
  if (path) shell().setConnectForm({ ...shell().connectForm, local_root: path });
}

export async function connect(): Promise<void> {
  // The refresh can take a while; a user who moved to another view meanwhile
  // (or removed the new site) stays where they went.
  let navigated = false;
  const stopWatching = useShellStore.subscribe((state, previous) => {
    if (state.currentView !== previous.currentView) navigated = true;
  });
  try {
    const site = await runCommand("connect_site", { input: shell().connectForm }, "Connecting WordPress");
    shell().setSites([...shell().sites, site]);
    shell().setActiveSiteId(site.id);
    useMediaStore.getState().clearSelection();
    // A new site has no media or activity yet; keeping the previous site's
    // list until the refresh answers would show its files under the new name.
    useMediaStore.getState().replaceList([]);
    useActivityStore.getState().setEvents(emptyEvents);
    shell().setConnectForm({ ...shell().connectForm, application_password: "" });
    shell().setConnectOpen(false);
    useSettingsStore.getState().applySettings(await runCommand("get_site_settings", { siteId: site.id }, "Loading settings"));
    await refreshWordPress(site.id);
    if (!navigated && shell().activeSiteId === site.id) navigate("library");
  } catch {
    // Reported by runCommand; the steps after the failure do not run.
  } finally {
    stopWatching();
  }
}

export async function removeSite(site: Site): Promise<void> {
  if (!window.confirm(`Remove ${site.name} from this app? Local files will stay in place.`)) return;
  try {
    await runCommand("remove_site", { siteId: site.id }, "Removing site");
  } catch {
    return;
  }
  shell().setSites(shell().sites.filter((candidate) => candidate.id !== site.id));
  toast.success("Site removed");
  if (site.id !== shell().activeSiteId) return;
  const next = shell().sites[0]?.id ?? "";
  shell().setActiveSiteId(next);
  useMediaStore.getState().clearSelection();
  if (!next && shell().currentView === "site-settings") shell().setCurrentView("app-settings");
  await reloadSiteData(next).catch(() => undefined);
}

/** Start-up: list the sites, choose the first, then refresh their icons in the background. */
export async function startUp(isCancelled: () => boolean): Promise<void> {
  // Known before the first list arrives, so thumbnails are computed once.
  useMediaStore.getState().setLocalFileBase(await localFileBase());
  if (isCancelled()) return;
  const list = await runCommand("list_sites", {}, "Loading sites");
  if (isCancelled()) return;
  shell().setSites(list);
  const first = list[0];
  if (!shell().activeSiteId && first) await chooseSite(first.id);
  if (isCancelled()) return;
  if (list.length > 0) {
    runCommand("refresh_site_icons", {}, "Refreshing site icons", { quiet: true }).then(
      (refreshed) => {
        if (!isCancelled()) shell().setSites(refreshed);
      },
      () => undefined,
    );
  }
}

/** "Site Settings" on an App Settings row: that site active, then its settings. */
export function showSiteSettings(siteId: string): void {
  const show = () => navigate("site-settings");
  if (siteId === shell().activeSiteId) show();
  else void chooseSite(siteId).catch(() => undefined).then(show);
}
