import type { Core } from "@/site/context";

/**
 * "Save Settings": the form's four values for the active site, as the
 * user's job. A failure was shown by runCommand and leaves the saved
 * settings and the edited form as they were.
 */
export async function saveSiteSettings(
  { session, runs, runCommand }: Core,
  toast: { success(title: string): void },
): Promise<void> {
  const state = session.store.getState().site;
  if (!state) return;
  const { siteId, settingsForm: input } = state;
  try {
    const saved = await runs.user(siteId, "Saving site settings", "work", async () => {
      const answer = await runCommand("update_site_settings", { siteId, input });
      session.applySettings(siteId, answer);
      return answer;
    });
    if (saved) toast.success("Site settings saved");
  } catch {
    // Reported by runCommand.
  }
}

/** "Reset": the saved settings applied again, which also restarts the remote pulse period. */
export function resetSiteSettings({ session }: Pick<Core, "session">): void {
  const state = session.store.getState().site;
  if (state) session.applySettings(state.siteId, state.savedSettings);
}
