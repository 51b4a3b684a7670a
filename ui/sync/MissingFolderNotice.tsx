import { FolderX } from "lucide-react";
import { useSite } from "@/site/context";

/**
 * Pulses are quiet, so an unplugged drive would otherwise go unnoticed: the
 * library shows the backend's refusal, which names the missing folder,
 * until a scan finds the folder again.
 */
export function MissingFolderNotice() {
  const missing = useSite((state) => state.missingFolder, null);
  if (!missing) return null;
  return (
    <div
      role="alert"
      className="mx-6 mt-4 flex items-start gap-3 rounded-lg border border-orange-200 bg-orange-50 p-3 text-sm text-orange-900"
    >
      <FolderX className="mt-0.5 size-4 shrink-0 text-orange-500" />
      <p className="min-w-0 [overflow-wrap:anywhere]">{missing}</p>
    </div>
  );
}
