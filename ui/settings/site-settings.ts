import type { SiteSettings, SiteSettingsInput } from "@/lib/types";

export const DEFAULT_REFRESH_SECONDS = 10;

export const defaultSettingsForm: SiteSettingsInput = {
  auto_sync_mode: "push",
  local_delete_behavior: "ask",
  remote_delete_behavior: "ask",
  remote_refresh_interval_seconds: DEFAULT_REFRESH_SECONDS,
};

export function settingsFormOf(settings: SiteSettings): SiteSettingsInput {
  return {
    auto_sync_mode: settings.auto_sync_mode,
    local_delete_behavior: settings.local_delete_behavior,
    remote_delete_behavior: settings.remote_delete_behavior,
    remote_refresh_interval_seconds: settings.remote_refresh_interval_seconds,
  };
}
