import { Cloud, Plus } from "lucide-react";
import { Button } from "@/components/ui/button";

export function WelcomeCard({ onConnect }: { onConnect: () => void }) {
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="flex w-full max-w-md flex-col items-center gap-5 rounded-2xl border bg-card px-10 py-12 text-center shadow-xs">
        <div className="flex size-14 items-center justify-center rounded-2xl bg-blue-50 text-blue-600 ring-1 ring-blue-200/70">
          <Cloud className="size-7" />
        </div>
        <div className="flex flex-col gap-2">
          <h2 className="text-lg leading-7 font-semibold">Connect a WordPress site</h2>
          <p className="text-sm text-muted-foreground">
            Add a site before browsing, syncing, or editing media from your desktop.
          </p>
        </div>
        <Button onClick={onConnect}>
          <Plus />
          Connect Site
        </Button>
      </div>
    </div>
  );
}
