import {
  Activity,
  Check,
  CircleAlert,
  CircleCheck,
  CircleDot,
  LoaderCircle,
  TriangleAlert,
  ChevronsUpDown,
  EllipsisVertical,
  Folder,
  FolderOpen,
  Plus,
  Settings,
  SlidersHorizontal,
  Trash2,
  type LucideIcon,
  LockOpen,
} from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import type { Site } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRuns, useSession } from "@/site/context";
import { siteSyncState, syncStateText, type SiteSyncState } from "@/sync/site-status";
import { accountHost, accountName } from "./account";
import { compactCount } from "./compact-count";
import { sendsPasswordInClear } from "./plain-http";
import { AccountAvatar, SiteAvatar } from "./SiteAvatar";
import type { View } from "./view";

export interface SidebarProps {
  sites: readonly Site[];
  activeSite: Site | null;
  currentView: View;
  busy: boolean;
  activeCount: number;
  trashedCount: number;
  sitePopoverOpen: boolean;
  onSitePopoverOpenChange: (open: boolean) => void;
  accountMenuOpen: boolean;
  onAccountMenuOpenChange: (open: boolean) => void;
  onNavigate: (view: View) => void;
  onChooseSite: (siteId: string) => void;
  onConnect: () => void;
  onOpenSyncFolder: () => void;
  onRemoveActiveSite: () => void;
}

export function Sidebar(props: SidebarProps) {
  const { activeSite, currentView } = props;
  return (
    <aside className="flex min-h-0 flex-col border-r bg-card/80">
      <div className="flex h-[72px] shrink-0 items-center gap-3 border-b px-5">
        <div className="flex size-9 items-center justify-center rounded-lg border bg-background shadow-xs">
          <img src="/logo.png" alt="" className="size-6" draggable={false} />
        </div>
        <span className="text-[15px] font-semibold tracking-tight">Orbisle</span>
      </div>

      <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto px-3 py-4">
        <SiteSelector {...props} />

        <nav className="flex flex-col gap-1" aria-label="Views">
          <NavButton
            icon={FolderOpen}
            label="All Files"
            active={currentView === "library"}
            badge={activeSite ? compactCount(props.activeCount) : undefined}
            onClick={() => props.onNavigate("library")}
          />
          <NavButton
            icon={Activity}
            label="Recent Changes"
            active={currentView === "activity"}
            onClick={() => props.onNavigate("activity")}
          />
          <NavButton
            icon={Trash2}
            label="Trash"
            active={currentView === "trash"}
            badge={props.trashedCount > 0 ? compactCount(props.trashedCount) : undefined}
            onClick={() => props.onNavigate("trash")}
          />
          <NavButton
            icon={SlidersHorizontal}
            label="Site Settings"
            active={currentView === "site-settings"}
            disabled={!activeSite}
            onClick={() => props.onNavigate("site-settings")}
          />
        </nav>

        {props.sites.length > 0 ? <SiteStates {...props} /> : null}

        <section className="flex flex-col gap-2 px-2">
          <h2 className="text-[11px] font-semibold tracking-wider text-muted-foreground uppercase">Sync Folder</h2>
          <div className="flex items-center gap-2 rounded-lg border bg-background/70 py-1.5 pr-1.5 pl-3">
            <Folder className="size-4 shrink-0 text-muted-foreground" />
            <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground" title={activeSite?.local_root}>
              {activeSite ? activeSite.local_root : "Not connected"}
            </span>
            <Button
              variant="ghost"
              size="icon-sm"
              className="size-7"
              aria-label="Open sync folder"
              title="Open sync folder"
              disabled={!activeSite}
              onClick={props.onOpenSyncFolder}
            >
              <FolderOpen />
            </Button>
          </div>
        </section>
      </div>

      <AccountButton {...props} />
    </aside>
  );
}

const STATE_LOOK: Record<SiteSyncState["kind"], { icon: LucideIcon; className: string }> = {
  syncing: { icon: LoaderCircle, className: "animate-spin text-cyan-600" },
  error: { icon: CircleAlert, className: "text-red-600" },
  attention: { icon: TriangleAlert, className: "text-amber-700" },
  differences: { icon: CircleDot, className: "text-blue-600" },
  current: { icon: CircleCheck, className: "text-emerald-600" },
};

/** Every connected site with the state of its sync; choosing one makes it active. */
function SiteStates({ sites, activeSite, busy, onChooseSite }: SidebarProps) {
  return (
    <section className="flex flex-col gap-1.5" aria-labelledby="sidebar-sites">
      <h2 id="sidebar-sites" className="px-2 text-[11px] font-semibold tracking-wider text-muted-foreground uppercase">
        Sites
      </h2>
      <ul className="flex flex-col gap-0.5">
        {sites.map((site) => (
          <SiteStateRow
            key={site.id}
            site={site}
            active={site.id === activeSite?.id}
            busy={busy}
            onChoose={() => onChooseSite(site.id)}
          />
        ))}
      </ul>
    </section>
  );
}

function SiteStateRow({ site, active, busy, onChoose }: { site: Site; active: boolean; busy: boolean; onChoose: () => void }) {
  const core = useSession((state) => (state.site?.siteId === site.id ? state.site : (state.others[site.id] ?? null)));
  const job = useRuns((state) => state.job);
  const pulse = useRuns((state) => state.pulse);
  const pulses = useRuns((state) => state.sites);
  const syncState = siteSyncState(site.id, core, { job, pulse, sites: pulses });
  const text = syncStateText(syncState);
  const detail = syncState.kind === "error" || syncState.kind === "attention" ? syncState.message : undefined;
  const { icon: Icon, className } = STATE_LOOK[syncState.kind];
  return (
    <li>
      {/* While a job of the user runs it finishes on its own site: no switching meanwhile. */}
      {/* Named by what it shows, the name and the state, and what the state is about. */}
      <button
        type="button"
        data-site-state={site.id}
        aria-current={active ? "true" : undefined}
        disabled={busy && !active}
        title={detail ? `${text}: ${detail}` : text}
        onClick={() => {
          if (!active) onChoose();
        }}
        className={cn(
          "flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50",
          active && "bg-accent/70",
        )}
      >
        <SiteAvatar site={site} size={28} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">{site.name}</span>{" "}
          <span className="flex items-center gap-1 text-xs text-muted-foreground">
            <Icon aria-hidden className={cn("size-3.5 shrink-0", className)} />
            <span className="truncate">{text}</span>
            {detail ? <span className="sr-only">: {detail}</span> : null}
          </span>
        </span>
      </button>
    </li>
  );
}

function SiteSelector({ sites, activeSite, busy, sitePopoverOpen, onSitePopoverOpenChange, onChooseSite, onConnect }: SidebarProps) {
  return (
    <Popover open={sitePopoverOpen} onOpenChange={onSitePopoverOpenChange}>
      <PopoverTrigger asChild>
        <div
          role="button"
          tabIndex={0}
          aria-label={`Open site selector: ${activeSite ? `${activeSite.name} ${activeSite.url}` : "No website selected Connect a WordPress site"}`}
          className="flex items-center gap-3 rounded-xl border bg-card p-2.5 shadow-xs transition-colors outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50"
          onKeyDown={(event) => {
            if (event.key === "Enter" || event.key === " ") {
              event.preventDefault();
              onSitePopoverOpenChange(!sitePopoverOpen);
            }
          }}
        >
          <SiteAvatar site={activeSite} size={36} />
          <div className="min-w-0 flex-1" title={activeSite ? `${activeSite.name}\n${activeSite.url}` : undefined}>
            <div className="truncate text-sm font-semibold" data-testid="active-site-name">
              {activeSite ? activeSite.name : "No website selected"}
            </div>{" "}
            <div className="truncate text-xs text-muted-foreground">
              {activeSite ? activeSite.url : "Connect a WordPress site"}
            </div>
          </div>
          <ChevronsUpDown className="size-4 shrink-0 text-muted-foreground" />
        </div>
      </PopoverTrigger>
      <PopoverContent align="start" side="bottom" className="w-72 p-1.5" aria-label="Sites">
        <div className="flex max-h-80 flex-col gap-0.5 overflow-y-auto">
          {sites.length === 0 ? (
            <button
              type="button"
              disabled
              className="rounded-md px-2.5 py-2 text-left text-sm text-muted-foreground disabled:cursor-default"
            >
              No connected sites
            </button>
          ) : (
            sites.map((site) => {
              const active = site.id === activeSite?.id;
              return (
                // While a job of the user runs it finishes on its own site: no switching meanwhile.
                <button
                  key={site.id}
                  type="button"
                  data-site-entry={site.id}
                  aria-current={active ? "true" : undefined}
                  disabled={busy}
                  className={cn(
                    "flex items-center gap-2.5 rounded-md px-2 py-1.5 text-left outline-none hover:bg-accent focus-visible:bg-accent disabled:pointer-events-none disabled:opacity-50",
                    active && "bg-accent/70",
                  )}
                  onClick={() => onChooseSite(site.id)}
                >
                  <SiteAvatar site={site} size={28} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium">{site.name}</span>
                    <span className="block truncate text-xs text-muted-foreground">{site.url}</span>
                  </span>
                  {sendsPasswordInClear(site.url) ? (
                    <LockOpen
                      className="size-4 shrink-0 text-amber-700"
                      role="img"
                      aria-label="Plain HTTP: password sent unencrypted"
                    >
                      <title>Plain HTTP: password sent unencrypted</title>
                    </LockOpen>
                  ) : null}
                  {active ? <Check className="size-4 shrink-0 text-blue-600" aria-label="Active site" /> : null}
                </button>
              );
            })
          )}
        </div>
        <div className="mt-1 border-t pt-1">
          <button
            type="button"
            className="flex w-full items-center gap-2 rounded-md px-2.5 py-2 text-left text-sm outline-none hover:bg-accent focus-visible:bg-accent"
            onClick={() => {
              onSitePopoverOpenChange(false);
              onConnect();
            }}
          >
            <Plus className="size-4 text-muted-foreground" />
            Connect site
          </button>
        </div>
      </PopoverContent>
    </Popover>
  );
}

function NavButton({
  icon: Icon,
  label,
  active,
  badge,
  disabled,
  onClick,
}: {
  icon: LucideIcon;
  label: string;
  active: boolean;
  badge?: string;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
      className={cn(
        "flex h-10 w-full items-center gap-3 rounded-lg px-3 text-sm font-medium transition-colors outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50",
        active ? "bg-blue-50 text-blue-700" : "text-foreground/80 hover:bg-accent hover:text-foreground",
      )}
    >
      <Icon className={cn("size-4 shrink-0", active ? "text-blue-600" : "text-muted-foreground")} />
      <span className="flex-1 text-left">{label}</span>
      {badge !== undefined ? (
        <span
          data-slot="badge"
          className={cn(
            "min-w-6 rounded-full px-1.5 py-0.5 text-center text-[11px] leading-4 font-semibold tabular-nums",
            active ? "bg-blue-600 text-white" : "bg-muted text-muted-foreground",
          )}
        >
          {badge}
        </span>
      ) : null}
    </button>
  );
}

function AccountButton({
  activeSite,
  busy,
  accountMenuOpen,
  onAccountMenuOpenChange,
  onNavigate,
  onOpenSyncFolder,
  onConnect,
  onRemoveActiveSite,
}: SidebarProps) {
  const lines = (
    <>
      <span className="block truncate text-sm font-semibold">{accountName(activeSite)}</span>{" "}
      <span className="block truncate text-xs text-muted-foreground">{accountHost(activeSite)}</span>
    </>
  );
  return (
    <div className="shrink-0 border-t p-3">
      <DropdownMenu open={accountMenuOpen} onOpenChange={onAccountMenuOpenChange}>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            aria-label={`Account: ${accountName(activeSite)} ${accountHost(activeSite)}`}
            className="flex w-full items-center gap-3 rounded-lg p-2 text-left outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50 data-[state=open]:bg-accent"
          >
            <AccountAvatar site={activeSite} />
            <span className="min-w-0 flex-1">{lines}</span>
            <EllipsisVertical className="size-4 shrink-0 text-muted-foreground" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent side="right" align="end" sideOffset={10} className="w-64">
          <DropdownMenuLabel className="flex items-center gap-3 py-2">
            <AccountAvatar site={activeSite} />
            <span className="min-w-0 flex-1">{lines}</span>
          </DropdownMenuLabel>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => onNavigate("app-settings")}>
            <Settings />
            App Settings
          </DropdownMenuItem>
          <DropdownMenuItem disabled={!activeSite} onSelect={onOpenSyncFolder}>
            <FolderOpen />
            Open Sync Folder
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={onConnect}>
            <Plus />
            Connect Site
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem variant="destructive" disabled={!activeSite || busy} onSelect={onRemoveActiveSite}>
            <Trash2 />
            Remove Site
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
