import { CircleCheck, LoaderCircle, RefreshCw } from "lucide-react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { currentActivity, type ActivityKind } from "./current-activity";
import { plural } from "./remote-deleted";

export function SyncActivityButton({
  hasSite,
  busyLabel,
  busyKind,
  differences,
}: {
  hasSite: boolean;
  busyLabel: string;
  busyKind: ActivityKind;
  differences: number;
}) {
  const activity = currentActivity(busyLabel, busyKind);
  const text = activity ? activity.buttonLabel : differences === 0 ? "Current" : plural(differences, "difference");
  return (
    <Button
      variant="outline"
      size="sm"
      disabled={!hasSite}
      className={cn(differences > 0 && "border-blue-200 bg-blue-50 text-blue-700 hover:bg-blue-50/80 hover:text-blue-700")}
    >
      {activity ? (
        <LoaderCircle className="animate-spin" />
      ) : differences === 0 ? (
        <CircleCheck className="text-emerald-500" />
      ) : (
        <RefreshCw />
      )}
      {text}
    </Button>
  );
}
