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

export const MIN_REFRESH_SECONDS = 5;
export const MAX_REFRESH_SECONDS = 300;

/**
 * The interval a typed text gives: a finite number without its fraction
 * (towards zero); anything else keeps `current`. An emptied field reads as 0,
 * which the range check then refuses.
 */
export function parseInterval(text: string, current: number): number {
  const value = Number(text);
  return Number.isFinite(value) ? Math.trunc(value) : current;
}

export function intervalInRange(seconds: number): boolean {
  return seconds >= MIN_REFRESH_SECONDS && seconds <= MAX_REFRESH_SECONDS;
}

/** Only a form edited away from settings that were loaded has changes. */
export function formHasChanges(form: SiteSettingsInput, saved: SiteSettings | null): boolean {
  if (!saved) return false;
  return (
    form.auto_sync_mode !== saved.auto_sync_mode ||
    form.local_delete_behavior !== saved.local_delete_behavior ||
    form.remote_delete_behavior !== saved.remote_delete_behavior ||
    form.remote_refresh_interval_seconds !== saved.remote_refresh_interval_seconds
  );
}
