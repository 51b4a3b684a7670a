import { describe, expect, it } from "vitest";
import { createRunCommand } from "./run-command";
import type { CommandName } from "./types";

function harness(answer: (command: CommandName) => Promise<unknown>) {
  const labels: string[] = [];
  const failures: string[] = [];
  const runCommand = createRunCommand({
    invoke: ((command: CommandName) => answer(command)) as never,
    setBusy: (label, kind) => labels.push(label === "" ? "" : `${label} (${kind})`),
    showFailure: (message) => failures.push(message),
  });
  return { runCommand, labels, failures };
}

describe("runCommand", () => {
  it("sets the busy label for the call and returns the result", async () => {
    const { runCommand, labels, failures } = harness(async () => []);
    await expect(runCommand("list_sites", {}, "Loading sites")).resolves.toEqual([]);
    expect(labels).toEqual(["Loading sites (work)", ""]);
    expect(failures).toEqual([]);
  });

  it.each([
    ["a text", "Query returned no rows", "Query returned no rows"],
    ["an error", new Error("Choose a local sync folder first."), "Choose a local sync folder first."],
    ["something else", 42, "42"],
  ])("reports a rejection with %s as its text and clears the busy label", async (_, rejection, text) => {
    const { runCommand, labels, failures } = harness(() => Promise.reject(rejection));
    await expect(runCommand("remove_site", { siteId: "x" }, "Removing site")).rejects.toThrow(text);
    expect(failures).toEqual([text]);
    expect(labels).toEqual(["Removing site (work)", ""]);
  });

  it("passes the caller's activity kind with the label", async () => {
    const { runCommand, labels } = harness(async () => []);
    await runCommand("scan_local_folder", { siteId: "x" }, "Scanning local folder", { kind: "scan" });
    expect(labels).toEqual(["Scanning local folder (scan)", ""]);
  });

  it("stays silent when quiet, but still rejects", async () => {
    const { runCommand, labels, failures } = harness(() => Promise.reject("offline"));
    await expect(runCommand("refresh_site_icons", {}, "Refreshing site icons", { quiet: true })).rejects.toThrow(
      "offline",
    );
    expect(labels).toEqual([]);
    expect(failures).toEqual([]);
  });
});
