import { Cloud, Folder, LogOut, Plus, SlidersHorizontal } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardAction, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Label } from "@/components/ui/label";
import { Separator } from "@/components/ui/separator";
import { Switch } from "@/components/ui/switch";
import type { AppSettings, Site } from "@/lib/types";
import { SandboxNotice } from "./SandboxNotice";
import { SiteAvatar } from "./SiteAvatar";

export interface AppSettingsPageProps {
  sites: readonly Site[];
  activeSite: Site | null;
  busy: boolean;
  refreshSeconds: number;
  onConnect: () => void;
  onSelect: (siteId: string) => void;
  onSiteSettings: (siteId: string) => void;
  onRemove: (site: Site) => void;
  background: BackgroundCardProps;
}

export function AppSettingsPage({
  sites,
  activeSite,
  busy,
  refreshSeconds,
  onConnect,
  onSelect,
  onSiteSettings,
  onRemove,
  background,
}: AppSettingsPageProps) {
  return (
    <div className="grid items-start gap-6 p-6 min-[1280px]:grid-cols-[minmax(0,1fr)_340px]">
      <Card>
        <CardHeader>
          <CardTitle>App Settings</CardTitle>
          <CardDescription>Manage connected WordPress sites and app-level sync checks.</CardDescription>
          <SandboxNotice />
          <CardAction>
            <Button size="sm" disabled={busy} onClick={onConnect}>
              <Plus />
              Connect Site
            </Button>
          </CardAction>
        </CardHeader>
        <CardContent>
          {sites.length === 0 ? (
            <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed px-6 py-10 text-center">
              <Cloud className="size-8 text-muted-foreground/70" />
              <div className="text-sm font-semibold">No connected sites</div>
              <p className="text-sm text-muted-foreground">Connect a WordPress site to start syncing media.</p>
            </div>
          ) : (
            <ul className="flex flex-col gap-3" aria-label="Connected sites">
              {sites.map((site) => {
                const selected = site.id === activeSite?.id;
                return (
                  <li
                    key={site.id}
                    data-site-row={site.id}
                    className="flex items-start gap-4 rounded-lg border bg-background/60 p-4"
                  >
                    <SiteAvatar site={site} size={40} />
                    <div className="min-w-0 flex-1">
                      <div className="flex items-center gap-2">
                        <span className="truncate text-sm font-semibold">{site.name}</span>
                        {selected ? <Badge variant="accent">Selected</Badge> : null}
                      </div>
                      <div className="mt-0.5 truncate text-sm text-muted-foreground">{site.url}</div>
                      <div className="mt-2 flex flex-wrap items-center gap-x-4 gap-y-1 text-xs text-muted-foreground">
                        <span>User: {site.username}</span>
                        <span className="flex min-w-0 items-center gap-1.5">
                          <Folder className="size-3.5 shrink-0" />
                          <span className="truncate" title={site.local_root}>
                            {site.local_root}
                          </span>
                        </span>
                      </div>
                      <div className="mt-3 flex flex-wrap gap-2">
                        <Button
                          size="sm"
                          variant="outline"
                          aria-label={`Select ${site.name}`}
                          disabled={selected || busy}
                          onClick={() => onSelect(site.id)}
                        >
                          Select
                        </Button>
                        <Button
                          size="sm"
                          variant="outline"
                          aria-label={`Site Settings of ${site.name}`}
                          disabled={busy}
                          onClick={() => onSiteSettings(site.id)}
                        >
                          <SlidersHorizontal />
                          Site Settings
                        </Button>
                        <Button
                          size="sm"
                          variant="destructive"
                          aria-label={`Remove ${site.name}`}
                          disabled={busy}
                          onClick={() => onRemove(site)}
                        >
                          Remove
                        </Button>
                      </div>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Remote Refresh</CardTitle>
          <CardDescription>
            WordPress media changes are checked every {refreshSeconds} seconds while the app is idle.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex items-center justify-between gap-4 text-sm">
            <span className="text-muted-foreground">Interval</span>
            <Badge variant="secondary">{refreshSeconds} seconds</Badge>
          </div>
          <Separator />
          <div className="flex items-center justify-between gap-4 text-sm">
            <span className="text-muted-foreground">Active site</span>
            <span className="truncate font-medium">{activeSite ? activeSite.name : "None"}</span>
          </div>
          <Separator />
          <p className="text-xs leading-5 text-muted-foreground">
            Background refreshes detect WordPress trash, permanent deletes, metadata changes, and new remote media
            without showing error toasts.
          </p>
        </CardContent>
      </Card>
      <BackgroundCard {...background} />
    </div>
  );
}

export interface BackgroundCardProps {
  /** Null until loaded. */
  settings: AppSettings | null;
  /** Why they could not be loaded. */
  error: string | null;
  saving: boolean;
  onChange: (change: Partial<AppSettings>) => void;
  onQuit: () => void;
}

/** Whether the program keeps syncing with its window closed and starts at login, and quitting it. */
function BackgroundCard({ settings, error, saving, onChange, onQuit }: BackgroundCardProps) {
  const disabled = settings === null || saving;
  return (
    <Card>
      <CardHeader>
        <CardTitle>Background Sync</CardTitle>
        <CardDescription>Orbisle can keep every site in step while its window is closed.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <SwitchRow
          id="keep-syncing-when-closed"
          label="Keep syncing when the window is closed"
          help="Closing the window hides it; sync goes on until you quit."
          checked={settings?.keep_syncing_when_closed ?? false}
          disabled={disabled}
          onChange={(keep_syncing_when_closed) => onChange({ keep_syncing_when_closed })}
        />
        <Separator />
        <SwitchRow
          id="start-at-login"
          label="Start at login"
          help="Orbisle starts in the background when you log in."
          checked={settings?.start_at_login ?? false}
          disabled={disabled}
          onChange={(start_at_login) => onChange({ start_at_login })}
        />
        {error ? (
          <p role="alert" className="text-xs leading-5 text-red-700 [overflow-wrap:anywhere]">
            The background settings could not be loaded. {error}
          </p>
        ) : null}
        <Separator />
        <div className="flex items-center justify-between gap-4">
          <p id="quit-help" className="text-xs leading-5 text-muted-foreground">
            Stops syncing every site and closes Orbisle.
          </p>
          <Button variant="outline" size="sm" aria-describedby="quit-help" onClick={onQuit}>
            <LogOut />
            Quit
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

function SwitchRow({
  id,
  label,
  help,
  checked,
  disabled,
  onChange,
}: {
  id: string;
  label: string;
  help: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="flex min-w-0 flex-col gap-1">
        <Label htmlFor={id} className="leading-5">
          {label}
        </Label>
        <p id={`${id}-help`} className="text-xs leading-5 text-muted-foreground">
          {help}
        </p>
      </div>
      <Switch id={id} checked={checked} disabled={disabled} aria-describedby={`${id}-help`} onCheckedChange={onChange} />
    </div>
  );
}
