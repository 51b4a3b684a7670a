import { toast } from "sonner";
import { invoke } from "@/lib/bridge";
import { createRunCommand } from "@/lib/run-command";
import { useSyncStore } from "@/sync/store";

/** The page's one `runCommand`: busy label in the sync store, failures as "Action failed". */
export const runCommand = createRunCommand({
  invoke,
  setBusy: (label, kind) => useSyncStore.getState().setBusy(label, kind),
  showFailure: (message) => toast.error("Action failed", { description: message }),
});
