import { create } from "zustand";
import type { ConnectSiteInput, Site } from "@/lib/types";
import type { View } from "./view";

export const emptyConnectForm: ConnectSiteInput = {
  site_url: "",
  username: "",
  application_password: "",
  local_root: "",
};

export interface ShellState {
  sites: Site[];
  activeSiteId: string;
  currentView: View;
  sitePopoverOpen: boolean;
  accountMenuOpen: boolean;
  connectOpen: boolean;
  connectForm: ConnectSiteInput;
  setSites: (sites: Site[]) => void;
  setActiveSiteId: (siteId: string) => void;
  setCurrentView: (view: View) => void;
  setSitePopoverOpen: (open: boolean) => void;
  setAccountMenuOpen: (open: boolean) => void;
  setConnectOpen: (open: boolean) => void;
  setConnectForm: (form: ConnectSiteInput) => void;
}

export const initialShellState = {
  sites: [] as Site[],
  activeSiteId: "",
  currentView: "library" as View,
  sitePopoverOpen: false,
  accountMenuOpen: false,
  connectOpen: false,
  connectForm: emptyConnectForm,
};

/** The site list, the active site, the current view and the shell's open states. */
export const useShellStore = create<ShellState>()((set) => ({
  ...initialShellState,
  setSites: (sites) => set({ sites }),
  setActiveSiteId: (activeSiteId) => set({ activeSiteId }),
  setCurrentView: (currentView) => set({ currentView }),
  setSitePopoverOpen: (sitePopoverOpen) => set({ sitePopoverOpen }),
  setAccountMenuOpen: (accountMenuOpen) => set({ accountMenuOpen }),
  setConnectOpen: (connectOpen) => set({ connectOpen }),
  setConnectForm: (connectForm) => set({ connectForm }),
}));

/** The listed site with the active id, or null. */
export function activeSiteOf(state: Pick<ShellState, "sites" | "activeSiteId">): Site | null {
  return state.sites.find((site) => site.id === state.activeSiteId) ?? null;
}
