// A backend in memory for the page's unit tests: sites with their items and
// settings, every call recorded, default answers by command, and calls that
// a test holds back and answers when it wants to.
import { CommandFailure } from "@/lib/command-failure";
import type { CommandName, EventPage, MediaItem, Site, SiteSettings, SyncStatus } from "@/lib/types";

export interface Call {
  command: CommandName;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

const LIST_COMMANDS: readonly CommandName[] = [
  "list_media",
  "scan_local_folder",
  "refresh_remote_media",
  "download_pending",
  "upload_pending",
];

export function site(id: string, fields: Partial<Site> = {}): Site {
  return {
    id,
    name: `Site ${id}`,
    url: `https://${id}.example`,
    local_root: `/sync/${id}`,
    username: "editor",
    site_icon_url: null,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
    ...fields,
  };
}

export function settings(siteId: string, fields: Partial<SiteSettings> = {}): SiteSettings {
  return {
    site_id: siteId,
    auto_sync_mode: "push",
    local_delete_behavior: "ask",
    remote_delete_behavior: "ask",
    remote_refresh_interval_seconds: 10,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
    ...fields,
  };
}

export function item(id: string, sync_status: SyncStatus, fields: Partial<MediaItem> = {}): MediaItem {
  return {
    id,
    site_id: "s",
    wp_attachment_id: 7,
    local_path: `/sync/s/${id}.jpg`,
    remote_path: null,
    remote_url: null,
    thumbnail_url: null,
    filename: `${id}.jpg`,
    mime_type: "image/jpeg",
    file_hash: null,
    local_hash: null,
    remote_hash: null,
    ignored_local_hash: null,
    ignored_remote_hash: null,
    ignored_status: null,
    ignored_at: null,
    filesize: 1024,
    local_modified_at: null,
    remote_modified_at: null,
    last_synced_at: null,
    sync_status,
    conflict_state: null,
    alt_text: "",
    caption: "",
    description: "",
    width: null,
    height: null,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
    ...fields,
  };
}

export const emptyEventPage: EventPage = { items: [], page: 1, per_page: 25, total: 0, total_pages: 1 };

/** A call held back: answer it (by default as the backend would) or fail it when the test says. */
export interface Held {
  call: Call;
  answer(value?: unknown): void;
  fail(message: string, kind?: string | null): void;
}

export class FakeBackend {
  readonly calls: Call[] = [];
  readonly sites: Site[] = [];
  readonly items = new Map<string, MediaItem[]>();
  readonly settings = new Map<string, SiteSettings>();
  /** Answers that replace the default one, by command. */
  readonly handlers: Partial<Record<CommandName, Handler>> = {};
  private readonly holding = new Map<CommandName, Array<(held: Held) => void>>();
  private readonly holdingEvery = new Set<CommandName>();
  private listVersion = 0;
  /** Every call held back so far, in the order sent. */
  readonly held: Held[] = [];

  addSite(id: string, items: MediaItem[] = [], fields: Partial<SiteSettings> = {}): Site {
    const added = site(id);
    this.sites.push(added);
    this.items.set(
      id,
      items.map((entry) => ({ ...entry, site_id: id })),
    );
    this.settings.set(id, settings(id, fields));
    return added;
  }

  /** The next call of `command` waits; resolves with it once it is sent. */
  hold(command: CommandName): Promise<Held> {
    return new Promise((resolve) => {
      const waiting = this.holding.get(command) ?? [];
      waiting.push(resolve);
      this.holding.set(command, waiting);
    });
  }

  /** Every call of `command` from now on waits in `held`. */
  holdEvery(command: CommandName): void {
    this.holdingEvery.add(command);
  }

  /** The commands sent, as "command" or "command itemId". */
  sent(skip: readonly CommandName[] = ["list_events"]): string[] {
    return this.calls
      .filter((call) => !skip.includes(call.command))
      .map((call) => (call.args.mediaItemId ? `${call.command} ${String(call.args.mediaItemId)}` : call.command));
  }

  readonly invoke = (async (command: CommandName, args: Record<string, unknown>) => {
    const call = { command, args };
    this.calls.push(call);
    const waiting = this.holding.get(command);
    const hold = waiting?.shift() ?? (this.holdingEvery.has(command) ? () => undefined : undefined);
    if (hold) {
      return new Promise<unknown>((resolve, reject) => {
        const held: Held = {
          call,
          answer: (value) => {
            if (value !== undefined) resolve(value);
            else Promise.resolve(this.answer(command, args)).then(resolve, reject);
          },
          fail: (message, kind = null) => reject(new CommandFailure(message, kind)),
        };
        this.held.push(held);
        hold(held);
      });
    }
    return this.answer(command, args);
  }) as <K extends CommandName>(command: K, args: object) => Promise<never>;

  private answer(command: CommandName, args: Record<string, unknown>): unknown {
    const handler = this.handlers[command];
    if (handler) return handler(args);
    const siteId = String(args.siteId ?? "");
    const list = this.items.get(siteId) ?? [];
    if (command === "list_sites" || command === "refresh_site_icons") return [...this.sites];
    if (command === "list_events") return emptyEventPage;
    if (command === "remove_site") {
      const at = this.sites.findIndex((candidate) => candidate.id === siteId);
      if (at < 0) throw new CommandFailure("Query returned no rows");
      this.sites.splice(at, 1);
      return null;
    }
    if (command === "get_site_settings") return this.settings.get(siteId);
    if (command === "update_site_settings") {
      const stored = { ...(this.settings.get(siteId) as SiteSettings), ...(args.input as object) };
      this.settings.set(siteId, stored);
      return stored;
    }
    if (LIST_COMMANDS.includes(command)) {
      const items = list.map((entry) => ({ ...entry }));
      // Asked with a version, the whole list under a new one: always a valid answer.
      if (typeof args.sinceVersion !== "string") return items;
      this.listVersion += 1;
      return { version: `${siteId}:${this.listVersion}`, full: true, items, removed: [] };
    }
    const found = list.find((entry) => entry.id === args.mediaItemId);
    if (!found) throw new CommandFailure("Query returned no rows");
    return { ...found };
  }
}
