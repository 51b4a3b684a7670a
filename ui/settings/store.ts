import { create } from "zustand";
import type { SiteSettings, SiteSettingsInput } from "@/lib/types";
import { DEFAULT_REFRESH_SECONDS, defaultSettingsForm, settingsFormOf } from "./site-settings";

export interface SettingsState {
  /** The active site's settings as the backend last returned them; null when none are loaded. */
  savedSettings: SiteSettings | null;
  settingsForm: SiteSettingsInput;
  /**
   * Counts every application of settings (load, save, reset), so that the
   * remote pulse can restart even when the interval stayed the same.
   */
  applied: number;
  /** Takes a backend answer as the saved settings and loads the form from it. */
  applySettings: (settings: SiteSettings) => void;
  /** No site remains: nothing is saved, and the form keeps its last values. */
  clearSettings: () => void;
  setSettingsForm: (form: SiteSettingsInput) => void;
  editSettingsForm: (change: Partial<SiteSettingsInput>) => void;
  /** "Reset": applies the saved settings again; nothing happens without them. */
  resetSettingsForm: () => void;
}

export const initialSettingsState = { savedSettings: null, settingsForm: defaultSettingsForm, applied: 0 };

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  ...initialSettingsState,
  applySettings: (settings) =>
    set((state) => ({ savedSettings: settings, settingsForm: settingsFormOf(settings), applied: state.applied + 1 })),
  clearSettings: () => set({ savedSettings: null }),
  setSettingsForm: (settingsForm) => set({ settingsForm }),
  editSettingsForm: (change) => set((state) => ({ settingsForm: { ...state.settingsForm, ...change } })),
  resetSettingsForm: () => {
    const saved = get().savedSettings;
    if (saved) get().applySettings(saved);
  },
}));

/** The remote pulse period: the saved interval, or the default while none is loaded. */
export function savedRefreshSeconds(state: Pick<SettingsState, "savedSettings">): number {
  return state.savedSettings?.remote_refresh_interval_seconds ?? DEFAULT_REFRESH_SECONDS;
}
