import { create } from "zustand";
import { defaultEventFilters, emptyEvents, type EventFilters, type LoadedEvents } from "./events";

export interface ActivityState {
  events: LoadedEvents;
  eventFilters: EventFilters;
  setEvents: (events: LoadedEvents) => void;
  /** Sets the page number the next request asks for, keeping what is shown. */
  setEventPage: (page: number) => void;
  setEventFilters: (filters: EventFilters) => void;
}

export const initialActivityState = { events: emptyEvents, eventFilters: defaultEventFilters };

/** The loaded page of the activity log and its filters. */
export const useActivityStore = create<ActivityState>()((set) => ({
  ...initialActivityState,
  setEvents: (events) => set({ events }),
  setEventPage: (page) => set((state) => ({ events: { ...state.events, page } })),
  setEventFilters: (eventFilters) => set({ eventFilters }),
}));
