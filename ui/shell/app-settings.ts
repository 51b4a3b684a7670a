// The program's own settings (App Settings): whether closing the window
// keeps the sites in step, and whether the program starts at login; and
// quitting, which the window does the same way as its own Quit.
import type { AppSettings } from "@/lib/types";
import type { Page } from "./page";

/** Loads the settings when App Settings is shown; a failure is shown in place of the switches. */
export async function loadAppSettings({ runCommand, shell }: Page): Promise<void> {
  try {
    const appSettings = await runCommand("get_app_settings", {}, { quiet: true });
    shell.setState({ appSettings, appSettingsError: null });
  } catch (error) {
    shell.setState({ appSettingsError: error instanceof Error ? error.message : String(error) });
  }
}

/**
 * Saves one switch with the other as it is. The switch shows the saved
 * record: a failure ("Action failed", with the window's reason, e.g. an
 * autostart entry it could not write) leaves it as it was.
 */
export async function saveAppSettings({ runCommand, shell }: Page, change: Partial<AppSettings>): Promise<void> {
  const { appSettings, appSettingsSaving } = shell.getState();
  if (!appSettings || appSettingsSaving) return;
  shell.setState({ appSettingsSaving: true });
  try {
    const saved = await runCommand("save_app_settings", { settings: { ...appSettings, ...change } });
    shell.setState({ appSettings: saved });
  } catch {
    // Reported by runCommand.
  } finally {
    shell.setState({ appSettingsSaving: false });
  }
}

export function quitProgram({ desktop }: Page): void {
  void desktop.quit();
}
