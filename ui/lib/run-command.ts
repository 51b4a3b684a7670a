import { CommandFailure } from "./command-failure";
import { errorText } from "./error-text";
import type { CommandArgs, CommandName, CommandResult } from "./types";

export interface RunOptions {
  /** Background work: no toast. */
  quiet?: boolean;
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

/**
 * The one way the page calls the backend. A failure shows "Action failed"
 * (unless quiet) and rejects with a CommandFailure carrying the backend's
 * message and marker, so that the caller stops at that step. What the page
 * shows as busy meanwhile is the run's business (site/runs.ts), not the call's.
 */
export function createRunCommand({ invoke, showFailure, failed }: RunCommandDeps): RunCommand {
  return async (command, args, { quiet = false } = {}) => {
    try {
      return await invoke(command, args);
    } catch (error) {
      const failure = error instanceof CommandFailure ? error : new CommandFailure(errorText(error));
      failed?.(command, args, failure);
      if (!quiet) showFailure(failure.message);
      throw failure;
    }
  };
}
