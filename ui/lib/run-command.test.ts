import { afterEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "./command-failure";
import { createRunCommand, TIMED_OUT } from "./run-command";
import type { CommandName } from "./types";

function harness(answer: (command: CommandName) => Promise<unknown>) {
  const failures: string[] = [];
  const heard: string[] = [];
  const runCommand = createRunCommand({
    invoke: ((command: CommandName) => answer(command)) as never,
    showFailure: (message) => failures.push(message),
    failed: (command, args, failure) => heard.push(`${command} ${JSON.stringify(args)} ${failure.kind ?? "-"}`),
  });
  return { runCommand, failures, heard };
}

describe("runCommand", () => {
  it("returns the result and shows nothing", async () => {
    const { runCommand, failures, heard } = harness(async () => []);
    await expect(runCommand("list_sites", {})).resolves.toEqual([]);
    expect([failures, heard]).toEqual([[], []]);
  });

  it.each([
    ["a text", "Query returned no rows", "Query returned no rows"],
    ["an error", new Error("Choose a local sync folder first."), "Choose a local sync folder first."],
    ["something else", 42, "42"],
  ])("reports a rejection with %s as its text and rejects with it", async (_, rejection, text) => {
    const { runCommand, failures } = harness(() => Promise.reject(rejection));
    const failure = await runCommand("remove_site", { siteId: "x" }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CommandFailure);
    expect(failure).toMatchObject({ message: text, kind: null });
    expect(failures).toEqual([text]);
  });

  it("keeps the backend's marker with the message", async () => {
    const refusal = "The sync folder /mnt/a is missing. Reconnect the drive or choose the folder again.";
    const { runCommand, heard } = harness(() => Promise.reject(new CommandFailure(refusal, "missing_folder")));
    await expect(runCommand("scan_local_folder", { siteId: "s" }, { quiet: true })).rejects.toMatchObject({
      message: refusal,
      kind: "missing_folder",
    });
    expect(heard).toEqual(['scan_local_folder {"siteId":"s"} missing_folder']);
  });

  it("stays silent when quiet, but still rejects and is heard", async () => {
    const { runCommand, failures, heard } = harness(() => Promise.reject("offline"));
    await expect(runCommand("refresh_site_icons", {}, { quiet: true })).rejects.toThrow("offline");
    expect(failures).toEqual([]);
    expect(heard).toEqual(["refresh_site_icons {} -"]);
  });
});

describe("a call the window leaves unanswered", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["a store command", "list_media", undefined, 2 * 60_000, "within 2 minutes"],
    ["a WordPress command", "download_media", undefined, 2 * 60 * 60_000, "within 2 hours"],
    ["a pulse's call with a limit of its own", "refresh_remote_media", 15 * 60_000, 15 * 60_000, "within 15 minutes"],
    ["a limit above the command's own", "scan_local_folder", 15 * 60_000, 2 * 60_000, "within 2 minutes"],
  ] as const)("fails %s at its limit, and an answer just before it is taken", async (_, command, cap, limit, span) => {
    vi.useFakeTimers();
    const answers: Array<(value: unknown) => void> = [];
    const { runCommand, failures } = harness(() => new Promise((resolve) => answers.push(resolve)));
    const call = () => runCommand(command, { siteId: "s", mediaItemId: "m" } as never, { timeoutMs: cap }).catch((error: unknown) => error);
    const answered = call();
    await vi.advanceTimersByTimeAsync(limit - 1);
    answers[0]?.([]);
    await expect(answered).resolves.toEqual([]);

    const unanswered = call();
    await vi.advanceTimersByTimeAsync(limit);
    const failure = (await unanswered) as CommandFailure;
    expect(failure).toBeInstanceOf(CommandFailure);
    expect(failure.kind).toBe(TIMED_OUT);
    expect(failure.message).toBe(`The desktop window did not answer ${command} ${span}.`);
    expect(failures).toEqual([failure.message]);
  });
});
