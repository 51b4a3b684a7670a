import { create } from "zustand";
import type { SiteSettings, SiteSettingsInput } from "@/lib/types";
import { defaultSettingsForm, settingsFormOf } from "./site-settings";

export interface SettingsState {
  /** The active site's settings as the backend last returned them; null when none are loaded. */
  savedSettings: SiteSettings | null;
  settingsForm: SiteSettingsInput;
  /** Takes a backend answer as the saved settings and loads the form from it. */
  applySettings: (settings: SiteSettings) => void;
  clearSettings: () => void;
  setSettingsForm: (form: SiteSettingsInput) => void;
}

export const initialSettingsState = { savedSettings: null, settingsForm: defaultSettingsForm };

export const useSettingsStore = create<SettingsState>()((set) => ({
  ...initialSettingsState,
  applySettings: (settings) => set({ savedSettings: settings, settingsForm: settingsFormOf(settings) }),
  clearSettings: () => set({ savedSettings: null }),
  setSettingsForm: (settingsForm) => set({ settingsForm }),
}));
