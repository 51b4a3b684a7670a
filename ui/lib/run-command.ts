import { CommandFailure } from "./command-failure";
import { errorText } from "./error-text";
import type { CommandArgs, CommandName, CommandResult } from "./types";

export interface RunOptions {
  /** Background work: no toast. */
  quiet?: boolean;
  /** How long the call may go unanswered at most; never longer than the command's own limit. */
  timeoutMs?: number;
}

export type RunCommand = <K extends CommandName>(
  command: K,
  args: CommandArgs<K>,
  options?: RunOptions,
) => Promise<CommandResult<K>>;

export interface RunCommandDeps {
  invoke: <K extends CommandName>(command: K, args: CommandArgs<K>) => Promise<CommandResult<K>>;
  /** Shows "Action failed" with the message. */
  showFailure: (message: string) => void;
  /** Hears every failure, quiet or not, with the call it answered. */
  failed?: (command: CommandName, args: object, failure: CommandFailure) => void;
}

/** The marker of a call the window left unanswered. */
export const TIMED_OUT = "timed_out";

const MINUTE = 60_000;

// Commands that only read or write the store and the folder answer in
// moments; those that talk to WordPress may move big files on slow links.
const QUICK: ReadonlySet<CommandName> = new Set<CommandName>([
  "list_sites",
  "remove_site",
  "get_site_settings",
  "update_site_settings",
  "list_media",
  "list_events",
  "scan_local_folder",
  "ignore_media_difference",
  "unignore_media_difference",
  "delete_local_copy",
  "get_app_settings",
  "save_app_settings",
]);

/**
 * How long a command may go unanswered before the page stops waiting for
 * it. Nothing the window does takes that long when it works; a call it
 * never answers must not hold every later job for good.
 */
export function commandTimeoutMs(command: CommandName): number {
  return QUICK.has(command) ? 2 * MINUTE : 2 * 60 * MINUTE;
}

function unanswered(command: CommandName, ms: number): CommandFailure {
  const minutes = Math.round(ms / MINUTE);
  const hours = minutes / 60;
  const span =
    Number.isInteger(hours) && hours >= 1
      ? `${hours} hour${hours === 1 ? "" : "s"}`
      : minutes >= 1
        ? `${minutes} minute${minutes === 1 ? "" : "s"}`
        : `${Math.round(ms / 1000)} seconds`;
  return new CommandFailure(`The desktop window did not answer ${command} within ${span}.`, TIMED_OUT);
}

/**
 * The one way the page calls the backend. A failure shows "Action failed"
 * (unless quiet) and rejects with a CommandFailure carrying the backend's
 * message and marker, so that the caller stops at that step. A call left
 * unanswered past its limit fails the same way (its late answer is
 * dropped). What the page shows as busy meanwhile is the run's business
 * (site/scheduler.ts), not the call's.
 */
export function createRunCommand({ invoke, showFailure, failed }: RunCommandDeps): RunCommand {
  return async (command, args, { quiet = false, timeoutMs: cap = Infinity } = {}) => {
    const timeoutMs = Math.min(cap, commandTimeoutMs(command));
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      const limit = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(unanswered(command, timeoutMs)), timeoutMs);
      });
      return await Promise.race([invoke(command, args), limit]);
    } catch (error) {
      const failure = error instanceof CommandFailure ? error : new CommandFailure(errorText(error));
      failed?.(command, args, failure);
      if (!quiet) showFailure(failure.message);
      throw failure;
    } finally {
      clearTimeout(timer);
    }
  };
}
