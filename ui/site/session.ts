// The page's session below the features: the site list, what the page
// holds of each site (the active site's whole state, the others' cores),
// the current view and the activity filters. Every answer the page applies
// names the site it was asked for and is applied to that site's state,
// whether the site is shown or not; an answer for a site the page no
// longer holds (removed meanwhile) is set aside. The active site's state is
// replaced only as a whole, once its list and settings are both loaded.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { CommandFailure } from "@/lib/command-failure";
import type { RunCommand, RunOptions } from "@/lib/run-command";
import type {
  MediaItem,
  MediaListCommand,
  MediaListDelta,
  MetadataInput,
  Site,
  SiteSettings,
  SiteSettingsInput,
} from "@/lib/types";
import { defaultEventFilters, eventRequest, loadedEvents, type EventFilters } from "./events";
import type { Selection } from "./selection";
import {
  applySettings,
  changeCoreList,
  changeList,
  coreOf,
  newCore,
  replacedItems,
  select,
  type ListChange,
  type ListDelta,
  type SiteCore,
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
  /** The cores of the other sites the page holds, by id. */
  others: Readonly<Record<string, SiteCore>>;
  view: View;
  /** The activity log's search and filters; they outlive site changes. */
  eventFilters: EventFilters;
}

/**
 * The list version the page held for a site when it sent a command. The
 * answer is applied with it: a list answer to what the page held then, a
 * single item's answer lowers the held version back to it.
 */
export interface ListTicket {
  readonly siteId: string;
  readonly version: string | null;
  readonly lineage: number;
}

/** What a list command's answer did to its site's list. */
export interface ListRun {
  /** The list the answer was applied to. */
  readonly before: readonly MediaItem[];
  /** The list changed. */
  readonly changed: boolean;
  /** A refresh's answer: the listing pages it read. */
  readonly listingPages: number | null;
}

/** What follows in other parts of the page; the app says what, in one place. */
export interface SessionHooks {
  /** A site's list changed, or its state was swapped in. */
  listChanged(siteId: string): void;
  /** Settings were applied to a site: loaded with it, saved, or reset. */
  settingsApplied(siteId: string): void;
}

export type Session = ReturnType<typeof createSession>;

const isPlainList = (answer: MediaListDelta | readonly MediaItem[]): answer is readonly MediaItem[] => Array.isArray(answer);

export function createSession(runCommand: RunCommand, hooks: SessionHooks) {
  const store: StoreApi<SessionState> = createStore<SessionState>(() => ({
    sites: [],
    site: null,
    others: {},
    view: "library",
    eventFilters: defaultEventFilters,
  }));
  // The list version held for each site's list, outside the store so that
  // a new version with nothing changed draws nothing. A lineage is a run of
  // versions each reached by a delta from the one before, so a ticket of
  // the same lineage holds a version no newer than the held one. A whole
  // list, a lowering or a forgotten version starts a new lineage.
  const versions = new Map<string, { version: string | null; lineage: number }>();
  let lineages = 0;
  const hold = (siteId: string, version: string | null) => versions.set(siteId, { version, lineage: ++lineages });

  const activeSiteId = () => store.getState().site?.siteId ?? "";
  /** The state of `siteId` while that site is active; null otherwise. */
  const active = (siteId: string): SiteState | null => {
    const { site } = store.getState();
    return site !== null && siteId !== "" && site.siteId === siteId ? site : null;
  };
  /** What the page holds of `siteId`: the active state or the site's core; null for a site it holds nothing of. */
  const core = (siteId: string): SiteCore | null => active(siteId) ?? store.getState().others[siteId] ?? null;

  /** Changes the state of `siteId` if it is the active site; false when the change was set aside. */
  function update(siteId: string, change: (state: SiteState) => SiteState): boolean {
    const state = active(siteId);
    if (!state) return false;
    const next = change(state);
    if (next !== state) store.setState({ site: next });
    return true;
  }

  /** Changes what the page holds of `siteId`, shown or not; false when it holds nothing of it. */
  function updateCore(siteId: string, change: (core: SiteCore) => SiteCore): boolean {
    const state = active(siteId);
    if (state) {
      const next = change(state);
      if (next !== state) store.setState({ site: { ...state, ...next } });
      return true;
    }
    const { others } = store.getState();
    const held = others[siteId];
    if (!held) return false;
    const next = change(held);
    if (next !== held) store.setState({ others: { ...others, [siteId]: next } });
    return true;
  }

  /**
   * A single item's answer carries no version and may be older than a list
   * answer that came before it: the held version goes back to the one held
   * when its command was sent, so the next delta brings the item's latest
   * record. Known to be no newer only within one lineage; otherwise the
   * version is forgotten and the next list answer is whole.
   */
  function lower(ticket: ListTicket): void {
    const held = versions.get(ticket.siteId);
    if (!held || held.version === ticket.version) return;
    hold(ticket.siteId, held.lineage === ticket.lineage ? ticket.version : null);
  }

  /** The page's one way to change a media list. An unchanged list changes nothing. */
  function changeListOf(siteId: string, change: ListChange): boolean {
    const state = active(siteId);
    if (state) {
      const next = changeList(state, change);
      if (next === state) return false;
      store.setState({ site: next });
    } else {
      const { others } = store.getState();
      const held = others[siteId];
      if (!held) return false;
      const next = changeCoreList(held, change);
      if (next === held) return false;
      store.setState({ others: { ...others, [siteId]: next } });
    }
    hooks.listChanged(siteId);
    return true;
  }

  /** Records or removals a command sent with `sent` answered without a version. */
  function applyItems(sent: ListTicket, delta: ListDelta): boolean {
    if (!core(sent.siteId)) return false;
    lower(sent);
    changeListOf(sent.siteId, { kind: "delta", delta });
    return true;
  }

  /** What the page holds of `siteId`'s list now; take it before sending a command whose answer changes the list. */
  function ticket(siteId: string): ListTicket {
    const held = core(siteId) ? versions.get(siteId) : undefined;
    return { siteId, version: held?.version ?? null, lineage: held?.lineage ?? 0 };
  }

  /** A list command's arguments for what `sent` holds. */
  function listArgs(sent: ListTicket): { siteId: string; sinceVersion: string } {
    return { siteId: sent.siteId, sinceVersion: sent.version ?? "" };
  }

  /**
   * A list answer to a command sent with `sent`: a whole list replaces, a
   * delta merges. The answer's version is kept only when the delta was taken
   * against the version held now; otherwise what the page holds may mix
   * older and newer records, and the next list command asks for the whole
   * list. Gives whether the list changed; null when the page holds nothing
   * of the site and the answer was set aside.
   */
  function applyList(sent: ListTicket, answer: MediaListDelta | readonly MediaItem[]): boolean | null {
    const { siteId } = sent;
    if (!core(siteId)) return null;
    if (isPlainList(answer)) {
      hold(siteId, null);
      return changeListOf(siteId, { kind: "replace", items: answer });
    }
    const held = versions.get(siteId);
    if (answer.full) hold(siteId, answer.version);
    else if (held && held.version !== null && held.version === sent.version)
      versions.set(siteId, { version: answer.version, lineage: held.lineage });
    else hold(siteId, null);
    return changeListOf(siteId, answer.full ? { kind: "replace", items: answer.items } : { kind: "delta", delta: answer });
  }

  return {
    store,
    activeSiteId,
    active,
    core,
    update,
    updateCore,

    activeSite(): Site | null {
      const id = activeSiteId();
      return store.getState().sites.find((site) => site.id === id) ?? null;
    },

    ticket,
    applyList,

    /**
     * Sends a list command with the version the page holds (none held: a
     * text no list has, which brings the whole list) and applies its answer
     * to the site's list, shown or not. Null when the page holds nothing of
     * the site (any more) and the answer was set aside.
     */
    async runList(command: MediaListCommand, siteId: string, options?: RunOptions): Promise<ListRun | null> {
      const sent = ticket(siteId);
      const answer = await runCommand(command, listArgs(sent), options);
      const before = core(siteId)?.items;
      const changed = applyList(sent, answer);
      if (!before || changed === null) return null;
      const listingPages = !isPlainList(answer) && typeof answer.listing_pages === "number" ? answer.listing_pages : null;
      return { before, changed, listingPages };
    },

    /** A single item's answer to a command sent with `ticket`. */
    mergeItem(ticket: ListTicket, item: MediaItem): boolean {
      return applyItems(ticket, { items: [item], removed: [] });
    },

    /** The records one command sent with `ticket` answered (an import), merged in one change of the list. */
    mergeItems(ticket: ListTicket, items: readonly MediaItem[]): boolean {
      return applyItems(ticket, { items, removed: [] });
    },

    /** An item gone by a command sent with `ticket`. */
    removeItem(ticket: ListTicket, id: string): boolean {
      return applyItems(ticket, { items: [], removed: [id] });
    },

    applySettings(siteId: string, settings: SiteSettings): void {
      if (updateCore(siteId, (state) => applySettings(state, settings))) hooks.settingsApplied(siteId);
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
      updateCore(siteId, (state) => (state.missingFolder === failure.message ? state : { ...state, missingFolder: failure.message }));
    },

    /** A scan of the site's folder succeeded: it is there. */
    folderFound(siteId: string): void {
      updateCore(siteId, (state) => (state.missingFolder === null ? state : { ...state, missingFolder: null }));
    },

    /**
     * A site the page held nothing of, loaded for its pulses while another
     * site is active: its whole list (and the version it came with) and its
     * settings. A site the page already holds keeps what it has.
     */
    addCore(siteId: string, items: readonly MediaItem[], listVersion: string | null, settings: SiteSettings): boolean {
      if (core(siteId) || !store.getState().sites.some((site) => site.id === siteId)) return false;
      hold(siteId, listVersion);
      store.setState({ others: { ...store.getState().others, [siteId]: newCore(siteId, items, settings) } });
      hooks.settingsApplied(siteId);
      hooks.listChanged(siteId);
      return true;
    },

    /**
     * Makes `next` the active site's state (or no site), in one step. The
     * previous active site stays as its core. `listVersion` is the version
     * of `next`'s list when it came whole; left out, the version held for
     * the site goes on (its list was brought up to date through it).
     */
    swap(next: SiteState | null, listVersion?: string | null): void {
      const { site: previous, others, sites } = store.getState();
      const remaining = { ...others };
      // A site removed meanwhile leaves nothing behind.
      const listed = (siteId: string) => sites.some((site) => site.id === siteId);
      if (previous && previous.siteId !== next?.siteId && listed(previous.siteId)) remaining[previous.siteId] = coreOf(previous);
      if (next) {
        delete remaining[next.siteId];
        if (listVersion !== undefined) hold(next.siteId, listVersion);
      }
      // The same site loaded again keeps the records that did not change, and with them what was drawn from them.
      const state = next && previous?.siteId === next.siteId ? { ...next, items: replacedItems(previous.items, next.items) } : next;
      store.setState({ site: state, others: remaining });
      hooks.settingsApplied(next?.siteId ?? "");
      if (next) hooks.listChanged(next.siteId);
    },

    /** A removed site leaves nothing behind. */
    forget(siteId: string): void {
      versions.delete(siteId);
      const { others } = store.getState();
      if (!(siteId in others)) return;
      const remaining = { ...others };
      delete remaining[siteId];
      store.setState({ others: remaining });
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
