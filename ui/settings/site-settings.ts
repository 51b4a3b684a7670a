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

/**
 * What Site Settings says of the period in force when it is longer than
 * the saved one; null when the saved one holds.
 */
export function effectivePeriodText(
  savedSeconds: number,
  { listingMs, listingPages, failures }: { listingMs: number; listingPages: number; failures: number },
): string | null {
  const seconds = Math.round(listingMs / 1000);
  if (seconds <= savedSeconds) return null;
  if (failures > 0) return `For now every ${seconds} seconds: WordPress did not answer the last ${failures === 1 ? "check" : `${failures} checks`}.`;
  return `The whole library is listed every ${seconds} seconds (${listingPages} listing pages, at most one a second); new uploads and trashed media still show within ${savedSeconds} seconds.`;
}
