import { create } from "zustand";
import { defaultEventFilters, emptyEvents, type EventFilters, type LoadedEvents } from "./events";

export interface ActivityState {
  events: LoadedEvents;
  eventFilters: EventFilters;
  filtersOpen: boolean;
  /** Number of the newest event request; answers to older ones are set aside. */
  latestRequest: number;
  setEvents: (events: LoadedEvents) => void;
  /** Sets the page number the next request asks for, keeping what is shown. */
  setEventPage: (page: number) => void;
  setEventFilters: (filters: EventFilters) => void;
  setFiltersOpen: (open: boolean) => void;
  /** Numbers a new request, making every earlier one stale. */
  nextRequest: () => number;
}

export const initialActivityState = {
  events: emptyEvents,
  eventFilters: defaultEventFilters,
  filtersOpen: false,
  latestRequest: 0,
};

/** The loaded page of the activity log and its filters. */
export const useActivityStore = create<ActivityState>()((set, get) => ({
  ...initialActivityState,
  setEvents: (events) => set({ events }),
  setEventPage: (page) => set((state) => ({ events: { ...state.events, page } })),
  setEventFilters: (eventFilters) => set({ eventFilters }),
  setFiltersOpen: (filtersOpen) => set({ filtersOpen }),
  nextRequest: () => {
    const latestRequest = get().latestRequest + 1;
    set({ latestRequest });
    return latestRequest;
  },
}));
