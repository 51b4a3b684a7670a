import type { SiteSettings, SiteSettingsInput } from "@/lib/types";

export const DEFAULT_REFRESH_SECONDS = 10;

/** The four fields the settings form edits, as a record holds them. */
export function settingsFormOf(settings: SiteSettings): SiteSettingsInput {
  return {
    auto_sync_mode: settings.auto_sync_mode,
    local_delete_behavior: settings.local_delete_behavior,
    remote_delete_behavior: settings.remote_delete_behavior,
    remote_refresh_interval_seconds: settings.remote_refresh_interval_seconds,
  };
}
