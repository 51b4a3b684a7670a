import type { SiteSettings, SiteSettingsInput } from "@/lib/types";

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

/** Only a form edited away from the saved settings has changes. */
export function formHasChanges(form: SiteSettingsInput, saved: SiteSettings | null): boolean {
  if (!saved) return false;
  return (
    form.auto_sync_mode !== saved.auto_sync_mode ||
    form.local_delete_behavior !== saved.local_delete_behavior ||
    form.remote_delete_behavior !== saved.remote_delete_behavior ||
    form.remote_refresh_interval_seconds !== saved.remote_refresh_interval_seconds
  );
}
