import { FolderX } from "lucide-react";
import { useStore } from "zustand";
import { useShellStore } from "@/shell/store";
import { syncEngine } from "./controller";

/**
 * Pulses are quiet, so an unplugged drive would otherwise go unnoticed:
 * the library names the missing folder until a scan finds it again.
 */
export function MissingFolderNotice() {
  const missing = useStore(syncEngine.state, (state) => state.missingFolder);
  const activeSiteId = useShellStore((state) => state.activeSiteId);
  if (!missing || missing.siteId !== activeSiteId) return null;
  return (
    <div
      role="alert"
      className="mx-6 mt-4 flex items-start gap-3 rounded-lg border border-orange-200 bg-orange-50 p-3 text-sm text-orange-900"
    >
      <FolderX className="mt-0.5 size-4 shrink-0 text-orange-500" />
      <p className="min-w-0 break-all">
        The sync folder {missing.path} is missing. Reconnect the drive or choose the folder again.
      </p>
    </div>
  );
}
