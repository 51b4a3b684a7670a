import { useRuns } from "@/site/context";
import { effectivePeriodText } from "./site-settings";

/**
 * The period in force for the site when it is longer than the saved one:
 * a big library is listed whole no more than once a second per listing
 * page, and a site that keeps failing is asked less often.
 */
export function EffectivePeriod({ siteId, savedSeconds }: { siteId: string; savedSeconds: number }) {
  const pulses = useRuns((state) => state.sites[siteId]);
  const text = pulses ? effectivePeriodText(savedSeconds, pulses) : null;
  if (!text) return null;
  return (
    <p className="text-xs text-blue-700" data-testid="effective-period">
      {text}
    </p>
  );
}
