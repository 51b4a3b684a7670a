import { createStore, type StoreApi } from "zustand/vanilla";
import type { AppSettings, ConnectSiteInput } from "@/lib/types";

export const emptyConnectForm: ConnectSiteInput = {
  site_url: "",
  username: "",
  application_password: "",
  local_root: "",
};

/** The frame's own open states and the connect form. */
export interface ShellState {
  sitePopoverOpen: boolean;
  accountMenuOpen: boolean;
  connectOpen: boolean;
  connectForm: ConnectSiteInput;
  /** The program's own settings as last loaded or saved; null until loaded. */
  appSettings: AppSettings | null;
  /** Why they could not be loaded. */
  appSettingsError: string | null;
  /** A save of them runs. */
  appSettingsSaving: boolean;
}

export function createShellStore(): StoreApi<ShellState> {
  return createStore<ShellState>(() => ({
    sitePopoverOpen: false,
    accountMenuOpen: false,
    connectOpen: false,
    connectForm: emptyConnectForm,
    appSettings: null,
    appSettingsError: null,
    appSettingsSaving: false,
  }));
}
