import { createStore, type StoreApi } from "zustand/vanilla";
import type { ConnectSiteInput } from "@/lib/types";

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
}

export function createShellStore(): StoreApi<ShellState> {
  return createStore<ShellState>(() => ({
    sitePopoverOpen: false,
    accountMenuOpen: false,
    connectOpen: false,
    connectForm: emptyConnectForm,
  }));
}
