import { LoaderCircle, Replace } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { useBusy } from "@/site/context";
import { useMedia, useMediaUi } from "./context";

/** "Convert replacement image?": open exactly while a conversion waits for the user. */
export function ConversionDialog() {
  const media = useMedia();
  const pending = useMediaUi((state) => state.pendingConversion);
  const busy = useBusy();
  return (
    <Dialog
      open={pending !== null}
      onOpenChange={(open) => {
        if (!open) media.cancelConversion();
      }}
    >
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Convert replacement image?</DialogTitle>
          <DialogDescription>
            {pending
              ? `${pending.item.filename} uses .${pending.targetExtension}. The selected .${pending.sourceExtension} file will be converted before replacing it.`
              : null}
          </DialogDescription>
        </DialogHeader>
        <div role="note" className="flex gap-3 rounded-lg border border-blue-200 bg-blue-50 p-3 text-sm text-blue-700">
          <Replace aria-hidden className="mt-0.5 size-4 shrink-0" />
          <div className="grid gap-0.5">
            <div className="font-semibold">Existing URLs will be preserved</div>
            <p>
              The converted image will keep the current WordPress filename and attachment URL so posts using this media
              stay linked.
            </p>
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => media.cancelConversion()}>
            Cancel
          </Button>
          <Button disabled={busy} onClick={() => void media.confirmConversion()}>
            {busy ? <LoaderCircle className="animate-spin" /> : <Replace />}
            Convert and Replace
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
