import { errorText } from "./error-text";
import type { CommandArgs, CommandName, CommandResult } from "./types";

export interface RunOptions {
  /** Background work: no busy label and no toast. */
  quiet?: boolean;
}

export type RunCommand = <K extends CommandName>(
  command: K,
  args: CommandArgs<K>,
  busyLabel: string,
  options?: RunOptions,
) => Promise<CommandResult<K>>;

export interface RunCommandDeps {
  invoke: <K extends CommandName>(command: K, args: CommandArgs<K>) => Promise<CommandResult<K>>;
  setBusyLabel: (label: string) => void;
  showFailure: (message: string) => void;
}

/**
 * The one way the page calls the backend. A failure shows "Action failed"
 * (unless quiet) and rejects with an Error carrying the message, so that
 * the caller stops at that step.
 */
export function createRunCommand({ invoke, setBusyLabel, showFailure }: RunCommandDeps): RunCommand {
  return async (command, args, busyLabel, { quiet = false } = {}) => {
    if (!quiet) setBusyLabel(busyLabel);
    try {
      return await invoke(command, args);
    } catch (error) {
      const message = errorText(error);
      if (!quiet) showFailure(message);
      throw new Error(message);
    } finally {
      if (!quiet) setBusyLabel("");
    }
  };
}
