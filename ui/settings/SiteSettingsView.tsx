import { Save } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import type { AutoSyncMode, LocalDeleteBehavior, RemoteDeleteBehavior } from "@/lib/types";
import { useActiveSite, useBusy, useCore, useSession } from "@/site/context";
import { EffectivePeriod } from "./EffectivePeriod";
import { resetSiteSettings, saveSiteSettings } from "./save";
import {
  formHasChanges,
  intervalInRange,
  MAX_REFRESH_SECONDS,
  MIN_REFRESH_SECONDS,
  parseInterval,
} from "./site-settings";

const MODES: [AutoSyncMode, string][] = [
  ["off", "No auto sync"],
  ["push", "Auto push"],
  ["pull", "Auto pull"],
  ["push_pull", "Auto push and pull"],
];

const LOCAL_DELETE: [LocalDeleteBehavior, string][] = [
  ["ask", "Ask before changing WordPress"],
  ["download_again", "Download it again"],
  ["trash_remote", "Move WordPress attachment to trash"],
];

const REMOTE_DELETE: [RemoteDeleteBehavior, string][] = [
  ["ask", "Ask before deleting local copy"],
  ["delete_local", "Delete local copy automatically"],
  ["keep_local", "Keep local copy as local only"],
];

/** "Sync Behavior": the active site's four sync settings. */
export function SiteSettingsView() {
  const core = useCore();
  const site = useActiveSite();
  const busy = useBusy();
  // Only the settings: a new media list does not draw the form again.
  const siteId = useSession((current) => current.site?.siteId ?? "");
  const form = useSession((current) => current.site?.settingsForm ?? null);
  const saved = useSession((current) => current.site?.savedSettings ?? null);
  const applied = useSession((current) => current.site?.settingsApplied ?? 0);
  if (!form) return null;
  const editSettingsForm = (change: Parameters<typeof core.session.editSettingsForm>[1]) =>
    core.session.editSettingsForm(siteId, change);
  const changed = formHasChanges(form, saved);
  const inRange = intervalInRange(form.remote_refresh_interval_seconds);
  const canSave = !busy && changed && inRange;

  return (
    <div className="p-6">
      <Card>
        <form
          className="contents"
          aria-label="Sync Behavior"
          onSubmit={(event) => {
            event.preventDefault();
            if (canSave) void saveSiteSettings(core, toast);
          }}
        >
          <CardHeader>
            <CardTitle>Sync Behavior</CardTitle>
            <CardDescription>These preferences apply only to {site?.name}.</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-5">
            <Field
              id="auto-sync-mode"
              label="Automatic media sync"
              help="Push uploads local additions and replacements. Pull downloads new or changed WordPress media."
            >
              <ChoiceSelect
                id="auto-sync-mode"
                placeholder="Choose automatic sync mode"
                value={form.auto_sync_mode}
                choices={MODES}
                onChange={(auto_sync_mode) => editSettingsForm({ auto_sync_mode })}
              />
            </Field>
            <Field
              id="remote-refresh-interval"
              label="Pulse interval"
              aside={`${form.remote_refresh_interval_seconds} seconds`}
              help={`Checks WordPress for remote changes while idle. Use ${MIN_REFRESH_SECONDS}-${MAX_REFRESH_SECONDS} seconds.`}
            >
              <IntervalInput
                value={form.remote_refresh_interval_seconds}
                applied={applied}
                invalid={!inRange}
                onChange={(remote_refresh_interval_seconds) => editSettingsForm({ remote_refresh_interval_seconds })}
              />
              {saved ? <EffectivePeriod siteId={siteId} savedSeconds={saved.remote_refresh_interval_seconds} /> : null}
            </Field>
            <Field
              id="local-delete-behavior"
              label="When a local file is deleted"
              help="Controls what happens when the companion detects that a synced local file disappeared from disk."
            >
              <ChoiceSelect
                id="local-delete-behavior"
                placeholder="Choose behavior"
                value={form.local_delete_behavior}
                choices={LOCAL_DELETE}
                onChange={(local_delete_behavior) => editSettingsForm({ local_delete_behavior })}
              />
            </Field>
            <Field
              id="remote-delete-behavior"
              label="When a WordPress attachment is deleted permanently"
              help="Controls remote permanent deletes found during WordPress refresh. Trash mirrors are still removed automatically."
            >
              <ChoiceSelect
                id="remote-delete-behavior"
                placeholder="Choose behavior"
                value={form.remote_delete_behavior}
                choices={REMOTE_DELETE}
                onChange={(remote_delete_behavior) => editSettingsForm({ remote_delete_behavior })}
              />
            </Field>
          </CardContent>
          <CardFooter className="justify-end gap-2">
            <Button type="button" variant="outline" disabled={busy || !changed || !saved} onClick={() => resetSiteSettings(core)}>
              Reset
            </Button>
            <Button type="submit" disabled={!canSave}>
              <Save />
              Save Settings
            </Button>
          </CardFooter>
        </form>
      </Card>
    </div>
  );
}

function Field({
  id,
  label,
  aside,
  help,
  children,
}: {
  id: string;
  label: string;
  aside?: string;
  help: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-4">
        <Label htmlFor={id}>{label}</Label>
        {aside ? (
          <span className="text-sm text-muted-foreground" data-testid={`${id}-value`}>
            {aside}
          </span>
        ) : null}
      </div>
      {children}
      <p id={`${id}-help`} className="text-xs text-muted-foreground">
        {help}
      </p>
    </div>
  );
}

function ChoiceSelect<T extends string>({
  id,
  placeholder,
  value,
  choices,
  onChange,
}: {
  id: string;
  placeholder: string;
  value: T;
  choices: [T, string][];
  onChange: (value: T) => void;
}) {
  return (
    <Select value={value} onValueChange={(next) => onChange(next as T)}>
      <SelectTrigger id={id} aria-describedby={`${id}-help`} className="sm:max-w-96">
        <SelectValue placeholder={placeholder} />
      </SelectTrigger>
      <SelectContent>
        {choices.map(([choice, text]) => (
          <SelectItem key={choice} value={choice}>
            {text}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

/**
 * Keeps the text as typed (an emptied field, "12.9") while the form holds
 * the parsed value; a newly applied value replaces the text.
 */
function IntervalInput({
  value,
  applied,
  invalid,
  onChange,
}: {
  value: number;
  applied: number;
  invalid: boolean;
  onChange: (seconds: number) => void;
}) {
  const [text, setText] = useState(String(value));
  // Only a new application of settings replaces what the user typed.
  useEffect(() => setText(String(value)), [applied]);
  return (
    <Input
      id="remote-refresh-interval"
      type="number"
      inputMode="numeric"
      min={MIN_REFRESH_SECONDS}
      max={MAX_REFRESH_SECONDS}
      step={5}
      className="sm:max-w-40"
      aria-describedby="remote-refresh-interval-help"
      aria-invalid={invalid}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onChange(parseInterval(event.target.value, value));
      }}
    />
  );
}
