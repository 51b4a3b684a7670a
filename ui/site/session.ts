// The page's session below the features: the site list, the active site's
// state, the current view and the activity filters. Every answer the page
// applies names the site it was asked for; an answer for a site that is not
// the active one is set aside. The active site's state is replaced only as
// a whole, once a new site's list and settings are both loaded.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { CommandFailure } from "@/lib/command-failure";
import type { RunCommand } from "@/lib/run-command";
import type { MediaItem, MetadataInput, Site, SiteSettings, SiteSettingsInput } from "@/lib/types";
import { defaultEventFilters, eventRequest, loadedEvents, type EventFilters } from "./events";
import type { Selection } from "./selection";
import {
  applySettings,
  changeList,
  freshMemory,
  memoryOf,
  replacedItems,
  select,
  type ListChange,
  type SiteMemory,
  type SiteState,
} from "./site-state";

/** The marker of the backend's refusal to work while a site's sync folder is missing. */
export const MISSING_FOLDER = "missing_folder";

export type View = "library" | "activity" | "trash" | "site-settings" | "app-settings";

export interface SessionState {
  /** The connected sites in the backend's order. */
  sites: readonly Site[];
  /** The active site's state; null when no site is active. */
  site: SiteState | null;
  view: View;
  /** The activity log's search and filters; they outlive site changes. */
  eventFilters: EventFilters;
}

/** What follows in other parts of the page; the app says what, in one place. */
export interface SessionHooks {
  /** The active site's list changed, or another site's state was swapped in. */
  listChanged(siteId: string): void;
  /** Settings were applied to the active site: loaded with it, saved, or reset. */
  settingsApplied(siteId: string): void;
}

export type Session = ReturnType<typeof createSession>;

export function createSession(runCommand: RunCommand, hooks: SessionHooks) {
  const store: StoreApi<SessionState> = createStore<SessionState>(() => ({
    sites: [],
    site: null,
    view: "library",
    eventFilters: defaultEventFilters,
  }));
  const memory = new Map<string, SiteMemory>();

  const activeSiteId = () => store.getState().site?.siteId ?? "";
  /** The state of `siteId` while that site is active; null otherwise. */
  const active = (siteId: string): SiteState | null => {
    const { site } = store.getState();
    return site !== null && siteId !== "" && site.siteId === siteId ? site : null;
  };

  /** Changes the state of `siteId` if it is the active site; false when the change was set aside. */
  function update(siteId: string, change: (state: SiteState) => SiteState): boolean {
    const state = active(siteId);
    if (!state) return false;
    const next = change(state);
    if (next !== state) store.setState({ site: next });
    return true;
  }

  /** The page's one way to change a media list. An unchanged list changes nothing. */
  function changeListOf(siteId: string, change: ListChange): boolean {
    const state = active(siteId);
    if (!state) return false;
    const next = changeList(state, change);
    if (next === state) return true;
    store.setState({ site: next });
    hooks.listChanged(siteId);
    return true;
  }

  return {
    store,
    activeSiteId,
    active,
    update,
    changeList: changeListOf,

    activeSite(): Site | null {
      const id = activeSiteId();
      return store.getState().sites.find((site) => site.id === id) ?? null;
    },

    replaceList(siteId: string, items: readonly MediaItem[]): boolean {
      return changeListOf(siteId, { kind: "replace", items });
    },

    mergeItem(siteId: string, item: MediaItem): boolean {
      return changeListOf(siteId, { kind: "merge", item });
    },

    removeItem(siteId: string, id: string): boolean {
      return changeListOf(siteId, { kind: "remove", id });
    },

    applySettings(siteId: string, settings: SiteSettings): void {
      if (update(siteId, (state) => applySettings(state, settings))) hooks.settingsApplied(siteId);
    },

    editSettingsForm(siteId: string, change: Partial<SiteSettingsInput>): void {
      update(siteId, (state) => ({ ...state, settingsForm: { ...state.settingsForm, ...change } }));
    },

    setSelection(siteId: string, selection: Selection, options?: { byResult?: boolean }): void {
      update(siteId, (state) => select(state, selection, options));
    },

    editMetadata(siteId: string, metadataForm: MetadataInput): void {
      update(siteId, (state) => ({ ...state, metadataForm }));
    },

    /** Notes what a failed call means for its site: a missing sync folder is shown until a scan finds it. */
    noteFailure(args: object, failure: CommandFailure): void {
      const siteId = (args as { siteId?: unknown }).siteId;
      if (failure.kind !== MISSING_FOLDER || typeof siteId !== "string") return;
      update(siteId, (state) => (state.missingFolder === failure.message ? state : { ...state, missingFolder: failure.message }));
    },

    /** A scan of the site's folder succeeded: it is there. */
    folderFound(siteId: string): void {
      update(siteId, (state) => (state.missingFolder === null ? state : { ...state, missingFolder: null }));
    },

    /** A site's memory to build its state from: what the page kept of it, or nothing yet. */
    memoryOf(siteId: string): SiteMemory {
      return memory.get(siteId) ?? freshMemory;
    },

    /** Makes `next` the active site's state (or no site), in one step. */
    swap(next: SiteState | null): void {
      const previous = store.getState().site;
      if (previous) memory.set(previous.siteId, memoryOf(previous));
      // The same site loaded again keeps the records that did not change, and with them what was drawn from them.
      const state = next && previous?.siteId === next.siteId ? { ...next, items: replacedItems(previous.items, next.items) } : next;
      store.setState({ site: state });
      hooks.settingsApplied(next?.siteId ?? "");
      if (next) hooks.listChanged(next.siteId);
    },

    /** A removed site leaves nothing behind. */
    forget(siteId: string): void {
      memory.delete(siteId);
    },

    setSites(sites: readonly Site[]): void {
      store.setState({ sites });
    },

    setView(view: View): void {
      store.setState({ view });
    },

    setEventFilters(eventFilters: EventFilters): void {
      store.setState({ eventFilters });
    },

    /**
     * Reloads the event page of `siteId` quietly. Only the newest request of
     * the site may show its answer, and what is shown (range, page number,
     * events) always comes from one answer. A failure keeps what is shown
     * (and asks for that page next time) and rejects, so the caller stops there.
     */
    async reloadEvents(siteId: string, { resetPage = false, page }: { resetPage?: boolean; page?: number } = {}): Promise<void> {
      const state = active(siteId);
      if (!state) return;
      const target = resetPage ? 1 : (page ?? state.eventPage);
      const ticket = state.eventTicket + 1;
      update(siteId, (current) => ({ ...current, eventTicket: ticket, eventPage: target }));
      const latest = (current: SiteState) => current.eventTicket === ticket;
      try {
        const answer = await runCommand("list_events", eventRequest(siteId, target, store.getState().eventFilters), {
          quiet: true,
        });
        const events = loadedEvents(answer);
        update(siteId, (current) => (latest(current) ? { ...current, events, eventPage: events.page } : current));
      } catch (error) {
        update(siteId, (current) => (latest(current) ? { ...current, eventPage: current.events.page } : current));
        throw error;
      }
    },

  };
}
