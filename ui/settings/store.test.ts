import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SiteSettings } from "@/lib/types";
import { useShellStore } from "@/shell/store";
import { saveSiteSettings } from "./save";
import { defaultSettingsForm } from "./site-settings";
import { initialSettingsState, savedRefreshSeconds, useSettingsStore } from "./store";

const answers: ((args: Record<string, unknown>) => Promise<unknown>)[] = [];
const sent: Record<string, unknown>[] = [];
vi.mock("@/lib/bridge", () => ({
  invoke: (_command: string, args: Record<string, unknown>) => {
    sent.push(args);
    return answers.shift()!(args);
  },
}));

const saved: SiteSettings = {
  site_id: "s1",
  auto_sync_mode: "pull",
  local_delete_behavior: "download_again",
  remote_delete_behavior: "keep_local",
  remote_refresh_interval_seconds: 30,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
};

const settings = () => useSettingsStore.getState();

beforeEach(() => {
  answers.length = 0;
  sent.length = 0;
  useSettingsStore.setState(initialSettingsState);
  useShellStore.setState({ activeSiteId: "s1" });
});

describe("settings store", () => {
  it("uses 10 seconds until settings are loaded, then the saved interval", () => {
    expect(savedRefreshSeconds(settings())).toBe(10);
    settings().applySettings(saved);
    expect(savedRefreshSeconds(settings())).toBe(30);
  });

  it("resets the form to the saved values as a new application, and does nothing without them", () => {
    settings().editSettingsForm({ auto_sync_mode: "off" });
    settings().resetSettingsForm();
    expect(settings()).toMatchObject({ applied: 0, settingsForm: { ...defaultSettingsForm, auto_sync_mode: "off" } });

    settings().applySettings(saved);
    settings().editSettingsForm({ auto_sync_mode: "off", remote_refresh_interval_seconds: 7 });
    settings().resetSettingsForm();
    expect(settings().settingsForm).toEqual({
      auto_sync_mode: "pull",
      local_delete_behavior: "download_again",
      remote_delete_behavior: "keep_local",
      remote_refresh_interval_seconds: 30,
    });
    expect(settings().applied).toBe(2);
  });

  it("keeps the edited form when no site remains", () => {
    settings().applySettings(saved);
    settings().editSettingsForm({ remote_refresh_interval_seconds: 45 });
    settings().clearSettings();
    expect(settings().savedSettings).toBeNull();
    expect(settings().settingsForm.remote_refresh_interval_seconds).toBe(45);
  });
});

describe("saving", () => {
  it("sends the form and applies the stored answer", async () => {
    settings().applySettings(saved);
    settings().editSettingsForm({ remote_refresh_interval_seconds: 60 });
    answers.push(async (args) => ({ ...saved, ...(args.input as object), updated_at: "2026-01-02T00:00:00Z" }));
    await saveSiteSettings();
    expect(sent).toEqual([
      {
        siteId: "s1",
        input: {
          auto_sync_mode: "pull",
          local_delete_behavior: "download_again",
          remote_delete_behavior: "keep_local",
          remote_refresh_interval_seconds: 60,
        },
      },
    ]);
    expect(savedRefreshSeconds(settings())).toBe(60);
    expect(settings().applied).toBe(2);
  });

  it("keeps the saved settings and the edited form when the backend refuses", async () => {
    settings().applySettings(saved);
    settings().editSettingsForm({ auto_sync_mode: "push_pull" });
    answers.push(() => Promise.reject("WordPress refresh interval must be between 5 and 300 seconds."));
    await saveSiteSettings();
    expect(settings().savedSettings).toBe(saved);
    expect(settings().settingsForm.auto_sync_mode).toBe("push_pull");
    expect(settings().applied).toBe(1);
  });
});
