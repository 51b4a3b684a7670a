import { beforeEach, describe, expect, it } from "vitest";
import { CommandFailure } from "@/lib/command-failure";
import { createRunCommand } from "@/lib/run-command";
import type { SiteSettings } from "@/lib/types";
import type { Core } from "@/site/context";
import { createSession } from "@/site/session";
import { newSiteState } from "@/site/site-state";
import { FakeBackend, settings as stored, site } from "@/testing/backend";
import { jobsOnly } from "@/testing/scheduler";
import { resetSiteSettings, saveSiteSettings } from "./save";

const saved: SiteSettings = stored("s1", {
  auto_sync_mode: "pull",
  local_delete_behavior: "download_again",
  remote_delete_behavior: "keep_local",
  remote_refresh_interval_seconds: 30,
});

let backend: FakeBackend;
let core: Core;
let applied: string[];
let toasts: string[];
const state = () => core.session.store.getState().site!;
const save = () => saveSiteSettings(core, { success: (title) => toasts.push(title) });

beforeEach(() => {
  backend = new FakeBackend();
  backend.addSite("s1");
  backend.settings.set("s1", saved);
  applied = [];
  toasts = [];
  const runCommand = createRunCommand({ invoke: backend.invoke, showFailure: (message) => toasts.push(`Action failed: ${message}`) });
  const session = createSession(runCommand, { listChanged: () => undefined, settingsApplied: (siteId) => applied.push(siteId) });
  core = { session, runs: jobsOnly(), runCommand };
  session.setSites([site("s1"), site("s2")]);
  session.swap(newSiteState("s1", { items: [], settings: saved }));
  applied.length = 0;
});

describe("site settings", () => {
  it("reset the form to the saved values as a new application of them", () => {
    core.session.editSettingsForm("s1", { auto_sync_mode: "off", remote_refresh_interval_seconds: 7 });
    const before = state().settingsApplied;
    resetSiteSettings(core);
    expect(state().settingsForm).toEqual({
      auto_sync_mode: "pull",
      local_delete_behavior: "download_again",
      remote_delete_behavior: "keep_local",
      remote_refresh_interval_seconds: 30,
    });
    expect(state().settingsApplied).toBe(before + 1);
    // Applying restarts the remote pulse period, also when nothing changed.
    expect(applied).toEqual(["s1"]);
  });

  it("save the form as the user's job and apply the stored answer", async () => {
    core.session.editSettingsForm("s1", { remote_refresh_interval_seconds: 60 });
    const run = save();
    expect(core.runs.state.getState().job?.label).toBe("Saving site settings");
    await run;
    expect(backend.calls.map((call) => call.args)).toEqual([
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
    expect(state().savedSettings.remote_refresh_interval_seconds).toBe(60);
    expect([applied, toasts]).toEqual([["s1"], ["Site settings saved"]]);
    expect(core.runs.busy()).toBe(false);
  });

  it("keep the saved settings and the edited form when the backend refuses", async () => {
    core.session.editSettingsForm("s1", { auto_sync_mode: "push_pull" });
    backend.handlers.update_site_settings = () => {
      throw new CommandFailure("WordPress refresh interval must be between 5 and 300 seconds.");
    };
    await save();
    expect(state().savedSettings).toBe(saved);
    expect(state().settingsForm.auto_sync_mode).toBe("push_pull");
    expect(applied).toEqual([]);
    expect(toasts).toEqual(["Action failed: WordPress refresh interval must be between 5 and 300 seconds."]);
  });

  it("apply an answer that arrives after another site was chosen to its own site", async () => {
    core.session.editSettingsForm("s1", { remote_refresh_interval_seconds: 45 });
    const held = backend.hold("update_site_settings");
    const run = save();
    const call = await held;
    core.session.swap(newSiteState("s2", { items: [], settings: stored("s2") }));
    applied.length = 0;
    call.answer();
    await run;
    expect(state().siteId).toBe("s2");
    expect(state().savedSettings.site_id).toBe("s2");
    expect(core.session.core("s1")?.savedSettings.remote_refresh_interval_seconds).toBe(45);
    expect(applied).toEqual(["s1"]);
  });
});
