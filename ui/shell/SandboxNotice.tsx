import { ShieldAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { sandboxStatus } from "@/lib/bridge";

/**
 * One line in App Settings when the window shows the page without WebKit's
 * sandbox (the machine cannot run it): the images the sites name are then
 * decoded in a process that is not confined. Nothing otherwise.
 */
export function SandboxNotice() {
  const [reason, setReason] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void sandboxStatus().then((status) => {
      if (live && status && !status.sandboxed) setReason(status.reason ?? "unknown reason");
    });
    return () => {
      live = false;
    };
  }, []);
  if (reason === null) return null;
  return (
    <p role="status" className="flex items-start gap-1.5 text-xs leading-5 text-amber-700">
      <ShieldAlert className="mt-0.5 size-3.5 shrink-0" />
      <span>Site images are shown without WebKit&apos;s sandbox on this computer: {reason}</span>
    </p>
  );
}
