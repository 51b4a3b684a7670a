// Records exchanged with the backend. Field names are the backend's own.

export type SyncStatus =
  | "synced"
  | "pending_upload"
  | "pending_download"
  | "pending_replace"
  | "pending_delete"
  | "deleted_on_remote"
  | "trashed"
  | "ignored"
  | "conflict"
  | "error";

export type AutoSyncMode = "off" | "push" | "pull" | "push_pull";
export type LocalDeleteBehavior = "ask" | "download_again" | "trash_remote";
export type RemoteDeleteBehavior = "ask" | "delete_local" | "keep_local";
export type EventStatus = "success" | "error";

export interface Site {
  id: string;
  name: string;
  url: string;
  local_root: string;
  username: string;
  site_icon_url: string | null;
  created_at: string;
  updated_at: string;
}

export interface SiteSettings {
  site_id: string;
  auto_sync_mode: AutoSyncMode;
  local_delete_behavior: LocalDeleteBehavior;
  remote_delete_behavior: RemoteDeleteBehavior;
  remote_refresh_interval_seconds: number;
  created_at: string;
  updated_at: string;
}

export interface MediaItem {
  id: string;
  site_id: string;
  wp_attachment_id: number | null;
  local_path: string | null;
  remote_path: string | null;
  remote_url: string | null;
  thumbnail_url: string | null;
  filename: string;
  mime_type: string | null;
  file_hash: string | null;
  local_hash: string | null;
  remote_hash: string | null;
  ignored_local_hash: string | null;
  ignored_remote_hash: string | null;
  ignored_status: string | null;
  ignored_at: string | null;
  filesize: number | null;
  local_modified_at: string | null;
  remote_modified_at: string | null;
  last_synced_at: string | null;
  sync_status: SyncStatus;
  conflict_state: string | null;
  alt_text: string;
  caption: string;
  description: string;
  width: number | null;
  height: number | null;
  created_at: string;
  updated_at: string;
}

export interface SyncEvent {
  id: string;
  site_id: string;
  media_item_id: string | null;
  event_type: string;
  status: EventStatus;
  message: string | null;
  created_at: string;
}

export interface EventPage {
  items: SyncEvent[];
  page: number;
  per_page: number;
  total: number;
  total_pages: number;
}

export interface ConnectSiteInput {
  site_url: string;
  username: string;
  application_password: string;
  local_root: string;
}

export interface MetadataInput {
  alt_text: string;
  caption: string;
  description: string;
}

export interface SiteSettingsInput {
  auto_sync_mode: AutoSyncMode;
  local_delete_behavior: LocalDeleteBehavior;
  remote_delete_behavior: RemoteDeleteBehavior;
  remote_refresh_interval_seconds: number;
}

type NoArgs = Record<string, never>;
type SiteArgs = { siteId: string };
type ItemArgs = { siteId: string; mediaItemId: string };

export interface EventRequest {
  siteId: string;
  page?: number;
  perPage?: number;
  query?: string;
  source?: string;
  action?: string;
}

/**
 * The commands that answer a site's whole list. Given the version of an
 * earlier answer (`sinceVersion`, opaque text) they answer a MediaListDelta
 * instead of the plain array.
 */
export type MediaListCommand =
  | "list_media"
  | "refresh_remote_media"
  | "scan_local_folder"
  | "download_pending"
  | "upload_pending";

/** The optional argument of a MediaListCommand: the list version the page holds for the site. */
export interface SinceVersionArgs {
  sinceVersion?: string;
}

/**
 * A list answer asked with `sinceVersion`. `full`: `items` is the whole list
 * in list order and `removed` is empty (the version given could not be
 * used). Otherwise `items` holds every item added or changed since that
 * version, in list order, and `removed` the ids of the items deleted since.
 * `version` is the one to send next time.
 */
export interface MediaListDelta {
  version: string;
  full: boolean;
  items: MediaItem[];
  removed: string[];
  /** A refresh's answer only: how many listing pages it read from WordPress. */
  listing_pages?: number;
}

/**
 * The cheap look at a site between its full listings: whether the first
 * page of its library or of its trash differs from what the last complete
 * listing read (always true before there was one).
 */
export interface RemoteProbe {
  changed: boolean;
}

/** The program's own settings, beside the sites'. */
export interface AppSettings {
  keep_syncing_when_closed: boolean;
  start_at_login: boolean;
}

/** A list command's arguments; with `sinceVersion` it answers a MediaListDelta, without it the plain array. */
type ListArgs = SiteArgs & SinceVersionArgs;

/** Arguments and result of every backend command, by name. */
export interface Commands {
  connect_site: { args: { input: ConnectSiteInput }; result: Site };
  list_sites: { args: NoArgs; result: Site[] };
  remove_site: { args: SiteArgs; result: null };
  refresh_site_icons: { args: NoArgs; result: Site[] };
  get_site_settings: { args: SiteArgs; result: SiteSettings };
  update_site_settings: { args: SiteArgs & { input: SiteSettingsInput }; result: SiteSettings };
  list_media: { args: ListArgs; result: MediaItem[] | MediaListDelta };
  list_events: { args: EventRequest; result: EventPage };
  refresh_remote_media: { args: ListArgs; result: MediaItem[] | MediaListDelta };
  probe_remote_media: { args: SiteArgs; result: RemoteProbe };
  scan_local_folder: { args: ListArgs; result: MediaItem[] | MediaListDelta };
  import_files: { args: SiteArgs & { paths: string[] }; result: MediaItem[] };
  download_media: { args: ItemArgs; result: MediaItem };
  download_pending: { args: ListArgs; result: MediaItem[] | MediaListDelta };
  upload_media: { args: ItemArgs; result: MediaItem };
  upload_pending: { args: ListArgs; result: MediaItem[] | MediaListDelta };
  replace_remote: {
    args: ItemArgs & { replacementPath: string; allowConversion?: boolean };
    result: MediaItem;
  };
  update_metadata: { args: ItemArgs & { metadata: MetadataInput }; result: MediaItem };
  ignore_media_difference: { args: ItemArgs; result: MediaItem };
  unignore_media_difference: { args: ItemArgs; result: MediaItem };
  delete_remote: { args: ItemArgs; result: MediaItem };
  restore_remote: { args: ItemArgs; result: MediaItem };
  delete_permanently_remote: { args: ItemArgs; result: null };
  delete_local_copy: { args: ItemArgs; result: null };
}

/** The commands of the program's own settings (the window's start and close). */
export interface AppSettingsCommands {
  get_app_settings: { args: NoArgs; result: AppSettings };
  save_app_settings: { args: { settings: AppSettings }; result: AppSettings };
}

/** Every command the page calls. */
export type AllCommands = Commands & AppSettingsCommands;
export type CommandName = keyof AllCommands;
export type CommandArgs<K extends CommandName> = AllCommands[K]["args"];
export type CommandResult<K extends CommandName> = AllCommands[K]["result"];
