import { FolderOpen, LoaderCircle, Plus, TriangleAlert } from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import type { ChangeEvent } from "react";
import type { ConnectSiteInput } from "@/lib/types";
import { PLAIN_HTTP_WARNING, sendsPasswordInClear } from "./plain-http";

export interface ConnectDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  form: ConnectSiteInput;
  onFormChange: (form: ConnectSiteInput) => void;
  busy: boolean;
  onChooseFolder: () => void;
  onSubmit: () => void;
}

export function ConnectDialog({ open, onOpenChange, form, onFormChange, busy, onChooseFolder, onSubmit }: ConnectDialogProps) {
  const field = (name: keyof ConnectSiteInput) => ({
    id: `connect-${name.replace(/_/g, "-")}`,
    name,
    value: form[name],
    onChange: (event: ChangeEvent<HTMLInputElement>) => onFormChange({ ...form, [name]: event.target.value }),
  });

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Connect WordPress Site</DialogTitle>
          <DialogDescription>
            Use a WordPress Application Password and choose the local folder that will mirror WordPress media.
          </DialogDescription>
        </DialogHeader>

        <form
          id="connect-site-form"
          className="grid gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            onSubmit();
          }}
        >
          <div className="grid gap-2">
            <Label htmlFor="connect-site-url">WordPress URL</Label>
            <Input {...field("site_url")} type="url" required placeholder="https://example.com" />
            {sendsPasswordInClear(form.site_url) ? (
              <p role="alert" className="flex gap-2 rounded-md border border-amber-200 bg-amber-50 p-2 text-xs text-amber-700">
                <TriangleAlert aria-hidden className="mt-0.5 size-3.5 shrink-0" />
                {PLAIN_HTTP_WARNING}
              </p>
            ) : null}
          </div>
          <div className="grid gap-2">
            <Label htmlFor="connect-username">Username</Label>
            <Input {...field("username")} type="text" required autoComplete="username" />
          </div>
          <div className="grid gap-2">
            <Label htmlFor="connect-application-password">Application Password</Label>
            <Input {...field("application_password")} type="password" required autoComplete="current-password" />
          </div>
          <div className="grid gap-2">
            <Label htmlFor="connect-local-root">Local Folder</Label>
            <div className="flex gap-2">
              <Input {...field("local_root")} readOnly placeholder="No folder chosen" />
              <Button
                type="button"
                variant="outline"
                size="icon-sm"
                className="size-9"
                aria-label="Choose folder"
                title="Choose folder"
                onClick={onChooseFolder}
              >
                <FolderOpen />
              </Button>
            </div>
          </div>
        </form>

        <DialogFooter className="pt-1">
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button type="submit" form="connect-site-form" disabled={busy}>
            {busy ? <LoaderCircle className="animate-spin" /> : <Plus />}
            Connect Site
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
