// The site flows: start-up, choosing, connecting and removing a site. A
// site's state is built from its list and settings (and first event page)
// and swapped in as a whole; until then the previous site stays active, so
// nothing runs against a half-loaded site. Each flow is one job of the user,
// so site switching (disabled while a job runs) never meets a running one.
import { type Site } from "@/lib/types";
import { eventRequest, loadedEvents } from "@/site/events";
import { newSiteState, type SiteState } from "@/site/site-state";
import type { Page } from "./page";
import type { View } from "./view";

interface LoadedSite {
  state: SiteState;
  /** The version of its list, sent with the next list command. */
  listVersion: string | null;
}

/** Loads a site's list, first event page and settings together; fails, applying nothing, when any of the three fails. */
async function loadSite({ runCommand, session }: Page, siteId: string): Promise<LoadedSite> {
  const [list, events, settings] = await Promise.all([
    // No version held: the whole list, with its version.
    runCommand("list_media", { siteId, sinceVersion: "" }),
    runCommand("list_events", eventRequest(siteId, 1, session.store.getState().eventFilters)),
    runCommand("get_site_settings", { siteId }),
  ]);
  const items = Array.isArray(list) ? list : list.items;
  const listVersion = Array.isArray(list) ? null : list.version;
  const state = newSiteState(siteId, { items, settings, events: loadedEvents(events) }, session.memoryOf(siteId));
  return { state, listVersion };
}

/** Chooses `siteId` (again): its data loaded and swapped in, then one local pulse. Rejects when the load failed. */
export async function chooseSite(page: Page, siteId: string): Promise<void> {
  const { runs, session, shell, engine } = page;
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
  if (loaded) engine.requestLocalPulse();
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
        session.swap(newSiteState(added.id, { items: [], settings }, session.memoryOf(added.id)));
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
        session.swap(loaded?.state ?? null, loaded?.listVersion ?? null);
      },
      { waitForPulse: false },
    )
    .catch(() => undefined);
}

/**
 * Start-up: list the sites, choose the first, then refresh their icons in
 * the background. It runs once per page, however often the frame mounts.
 */
export async function startUp(page: Page): Promise<void> {
  const { runs, runCommand, session, media, desktop } = page;
  if (!page.claimStart()) return;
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
