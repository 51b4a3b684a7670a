import { toast } from "sonner";
import { runCommand } from "@/shell/commands";
import { useShellStore } from "@/shell/store";
import { useSettingsStore } from "./store";

/**
 * "Save Settings". A failure was shown by runCommand and leaves the saved
 * settings and the edited form as they were.
 */
export async function saveSiteSettings(): Promise<void> {
  const siteId = useShellStore.getState().activeSiteId;
  if (!siteId) return;
  const input = useSettingsStore.getState().settingsForm;
  let saved;
  try {
    saved = await runCommand("update_site_settings", { siteId, input }, "Saving site settings");
  } catch {
    return;
  }
  // Another site chosen while saving has its own settings loaded by now.
  if (useShellStore.getState().activeSiteId === siteId) useSettingsStore.getState().applySettings(saved);
  toast.success("Site settings saved");
}
