import { errorText } from "./error-text";
import type { CommandArgs, CommandName, CommandResult } from "./types";
import type { ActivityKind } from "@/sync/current-activity";

export interface RunOptions {
  /** Background work: no busy label and no toast. */
  quiet?: boolean;
  /** What the activity indicator shows while the busy label is set; "work" by default. */
  kind?: ActivityKind;
}

export type RunCommand = <K extends CommandName>(
  command: K,
  args: CommandArgs<K>,
  busyLabel: string,
  options?: RunOptions,
) => Promise<CommandResult<K>>;

export interface RunCommandDeps {
  invoke: <K extends CommandName>(command: K, args: CommandArgs<K>) => Promise<CommandResult<K>>;
  setBusy: (label: string, kind: ActivityKind) => void;
  showFailure: (message: string) => void;
}

/**
 * The one way the page calls the backend. A failure shows "Action failed"
 * (unless quiet) and rejects with an Error carrying the message, so that
 * the caller stops at that step.
 */
export function createRunCommand({ invoke, setBusy, showFailure }: RunCommandDeps): RunCommand {
  return async (command, args, busyLabel, { quiet = false, kind = "work" } = {}) => {
    if (!quiet) setBusy(busyLabel, kind);
    try {
      return await invoke(command, args);
    } catch (error) {
      const message = errorText(error);
      if (!quiet) showFailure(message);
      throw new Error(message);
    } finally {
      if (!quiet) setBusy("", "work");
    }
  };
}
