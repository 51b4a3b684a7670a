// The site flows: start-up, choosing, connecting and removing a site, and
// what the window tells the page (its state, the status icon's pause, a
// click on a notification). A site's state is built from its list and
// settings (and first event page) and swapped in as a whole; until then the
// previous site stays active, so nothing runs against a half-loaded site.
// Each flow is one job of the user, so site switching (disabled while a job
// runs) never meets a running one.
import type { NotificationAction } from "@/lib/bridge";
import { type Site } from "@/lib/types";
import { eventRequest, loadedEvents } from "@/site/events";
import { newSiteState, type SiteState } from "@/site/site-state";
import type { Page } from "./page";
import type { View } from "./view";

interface LoadedSite {
  state: SiteState;
  /** The version of its list when it came whole; undefined when the one held for the site goes on. */
  listVersion?: string | null;
}

/**
 * Loads a site's list, first event page and settings together; fails,
 * applying nothing to the active site, when any of the three fails. A site
 * the page keeps in step in the background brings its list up to date by
 * the version held for it; what the page kept of it (its answers to
 * removed files, its removal hold, its missing folder) goes on, also for
 * the active site chosen again.
 */
async function loadSite({ runCommand, session }: Page, siteId: string): Promise<LoadedSite> {
  const sent = session.ticket(siteId);
  const [list, events, settings] = await Promise.all([
    runCommand("list_media", { siteId, sinceVersion: sent.version ?? "" }),
    runCommand("list_events", eventRequest(siteId, 1, session.store.getState().eventFilters)),
    runCommand("get_site_settings", { siteId }),
  ]);
  const kept = session.core(siteId);
  if (kept) {
    // Its list, brought up to date where it is held.
    session.applyList(sent, list);
    const current = session.core(siteId) ?? kept;
    return { state: newSiteState(siteId, { items: current.items, settings, events: loadedEvents(events) }, current) };
  }
  const items = Array.isArray(list) ? list : list.items;
  const listVersion = Array.isArray(list) ? null : list.version;
  return { state: newSiteState(siteId, { items, settings, events: loadedEvents(events) }), listVersion };
}

/** Chooses `siteId` (again): its data loaded and swapped in, then one local pulse. Rejects when the load failed. */
export async function chooseSite(page: Page, siteId: string): Promise<void> {
  const { runs, session, shell, engine, notices } = page;
  shell.setState({ sitePopoverOpen: false });
  const loaded = await runs.user(
    siteId,
    "Loading media",
    "work",
    async () => {
      const { state, listVersion } = await loadSite(page, siteId);
      // The site may have been removed meanwhile.
      if (session.store.getState().sites.some((site) => site.id === siteId)) session.swap(state, listVersion);
      return true;
    },
    { waitForPulse: false },
  );
  if (!loaded) return;
  notices.opened(siteId);
  engine.requestLocalPulse(siteId);
}

export function navigate({ session, media }: Page, view: View): void {
  session.setView(view);
  // The status filter of the library could hide the whole trash.
  if (view === "trash") media.setStatusFilter("all");
  media.clearSelection();
  media.store.setState({ popoverOpen: false });
}

export function openConnect({ shell }: Page): void {
  shell.setState({ sitePopoverOpen: false, accountMenuOpen: false, connectOpen: true });
}

export async function chooseSyncFolder({ desktop, shell }: Page): Promise<void> {
  const path = await desktop.pickFolder("Choose sync folder").catch(() => null);
  if (path) shell.setState({ connectForm: { ...shell.getState().connectForm, local_root: path } });
}

export async function connect(page: Page): Promise<void> {
  const { runs, runCommand, session, shell, engine } = page;
  // The refresh can take a while; a user who moved to another view meanwhile
  // (or removed the new site) stays where they went.
  let navigated = false;
  const stopWatching = session.store.subscribe((state, previous) => {
    if (state.view !== previous.view) navigated = true;
  });
  try {
    const input = shell.getState().connectForm;
    const site = await runs.user(
      "",
      "Connecting WordPress",
      "work",
      async (job) => {
        const added = await runCommand("connect_site", { input });
        session.setSites([...session.store.getState().sites, added]);
        const { connectForm } = shell.getState();
        shell.setState({ connectForm: { ...connectForm, application_password: "" }, connectOpen: false });
        job.step("Loading settings");
        const settings = await runCommand("get_site_settings", { siteId: added.id });
        // A new site has no media yet: with its settings its state is complete.
        session.swap(newSiteState(added.id, { items: [], settings }), null);
        job.step("Refreshing WordPress media", "refresh");
        await engine.refreshList(added.id, { quiet: false });
        return added;
      },
      { waitForPulse: false },
    );
    if (!site) return;
    await session.reloadEvents(site.id);
    if (!navigated && session.activeSiteId() === site.id) navigate(page, "library");
  } catch {
    // Reported by runCommand; the steps after the failure do not run.
  } finally {
    stopWatching();
  }
}

/** The application password stays valid in WordPress until it is revoked there. */
export function removeSiteQuestion(name: string): string {
  return (
    `Remove ${name} from this app? Local files will stay in place. ` +
    "Revoke its application password in WordPress afterwards (Users, Profile, Application Passwords)."
  );
}

export async function removeSite(page: Page, site: Site): Promise<void> {
  const { runs, runCommand, session, toast, confirm } = page;
  if (!confirm(removeSiteQuestion(site.name))) return;
  await runs
    .user(
      site.id,
      "Removing site",
      "work",
      async () => {
        await runCommand("remove_site", { siteId: site.id });
        const remaining = session.store.getState().sites.filter((candidate) => candidate.id !== site.id);
        session.setSites(remaining);
        session.forget(site.id);
        toast.success("Site removed");
        if (site.id !== session.activeSiteId()) return;
        const next = remaining[0]?.id ?? "";
        if (!next && session.store.getState().view === "site-settings") session.setView("app-settings");
        // No site of the removed one's may stay active, also when the next one fails to load.
        const loaded = next ? await loadSite(page, next).catch(() => null) : null;
        session.swap(loaded?.state ?? null, loaded?.listVersion);
      },
      { waitForPulse: false },
    )
    .catch(() => undefined);
}

/**
 * Start-up: learn the window's state and hear its changes, list the sites,
 * choose the first, then refresh their icons in the background. It runs
 * once per page, however often the frame mounts; a window started in the
 * background loads the page hidden and runs the same.
 */
export async function startUp(page: Page): Promise<void> {
  const { runs, runCommand, session, media, desktop } = page;
  if (!page.claimStart()) return;
  page.window.setState(await desktop.windowState());
  listenToWindow(page);
  // Known before the first list arrives, so thumbnails are computed once.
  media.setLocalFileBase(await desktop.localFileBase());
  const list = await runs.user("", "Loading sites", "work", () => runCommand("list_sites", {}), { waitForPulse: false });
  if (!list) return;
  session.setSites(list);
  const first = list[0];
  if (!session.activeSiteId() && first) await chooseSite(page, first.id);
  if (list.length > 0) {
    runCommand("refresh_site_icons", {}, { quiet: true }).then(
      (refreshed) => session.setSites(refreshed),
      () => undefined,
    );
  }
}

/** "Site Settings" on an App Settings row: that site active, then its settings. */
export function showSiteSettings(page: Page, siteId: string): void {
  const show = () => navigate(page, "site-settings");
  if (siteId === page.session.activeSiteId()) show();
  else void chooseSite(page, siteId).then(show, () => undefined);
}

/** What the window tells the page: its state, the status icon's pause, a click on a notification. */
function listenToWindow(page: Page): void {
  const { desktop, engine, runs, media } = page;
  desktop.onWindowState((state) => {
    const { visible } = page.window.getState();
    page.window.setState(state);
    if (state.visible && !visible) engine.windowShown();
    if (!state.visible && visible) {
      // A dialog nobody can see must not hold the pulses: the conversion
      // closes as its Cancel does; the removals wait unanswered, told in a
      // notification, and the dialog opens again when the window is shown.
      media.cancelConversion();
      engine.windowHidden();
    }
  });
  desktop.onPause((paused) => runs.setPaused(paused));
  desktop.onNotificationActivated((activation) => void openFromNotification(page, activation));
}

/** A click on a site's notification: the window is up; the page shows that site (and its removal dialog). */
export async function openFromNotification(page: Page, { siteId, action }: { siteId: string; action: NotificationAction }): Promise<void> {
  const { session, engine, notices } = page;
  if (!session.store.getState().sites.some((site) => site.id === siteId)) return;
  if (session.activeSiteId() !== siteId) await chooseSite(page, siteId).catch(() => undefined);
  if (session.activeSiteId() !== siteId) return;
  notices.opened(siteId);
  navigate(page, "library");
  // The dialog opens when its answers are still wanted.
  if (action === "open_removals") engine.listChanged(siteId);
}

/** Pauses or resumes every site's automatic sync; the status icon follows. */
export function setPaused({ runs }: Page, paused: boolean): void {
  runs.setPaused(paused);
}
