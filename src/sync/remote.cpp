#include "sync/remote.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/deletion_guard.hpp"
#include "sync/item_paths.hpp"
#include "sync/local_hashes.hpp"
#include "sync/local_scan.hpp"
#include "sync/permanent_deletes.hpp"
#include "sync/refresh_reports.hpp"
#include "sync/rules.hpp"
#include "sync/listings.hpp"
#include "sync/sync_support.hpp"
#include "wp/credential_store.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace orbisle {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t refresh_page_size = 100;

bool file_exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

std::string_view strip_leading_slashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    return text;
}

std::optional<std::string> stored_id(const MediaItem* stored)
{
    return stored ? std::optional<std::string>(stored->id) : std::nullopt;
}

// A new place for the copy: `desired` itself when the file already there is
// the attachment's content (`adopt_hash`), else the next free name.
Result<fs::path> new_place(Store& store, const Site& site, const MediaItem* stored, const fs::path& desired,
                           const std::optional<std::string>& adopt_hash)
{
    if (TRY(adoptable_copy(store, site.id, desired, stored_id(stored), adopt_hash)))
        return desired;
    return unique_local_path(store, site.id, desired, stored_id(stored), std::nullopt);
}

// Where the copy of an attachment in the library lives.
Result<fs::path> active_path(Store& store, const Site& site, const MediaItem* stored, std::string_view rel,
                             const std::optional<std::string>& preferred, const std::optional<std::string>& adopt_hash)
{
    fs::path root = site.local_root;
    if (preferred && !is_in_local_trash(root, *preferred))
        return fs::path(*preferred);
    if (stored && stored->local_path && !is_in_local_trash(root, *stored->local_path)
        && file_exists(*stored->local_path))
        return fs::path(*stored->local_path);
    return new_place(store, site, stored, local_path_for(root, rel), adopt_hash);
}

// Where the copy of an attachment in the WordPress trash lives.
Result<fs::path> trash_target(Store& store, const Site& site, const MediaItem* stored, std::string_view rel,
                              const std::optional<std::string>& preferred, const std::optional<std::string>& adopt_hash)
{
    fs::path root = site.local_root;
    if (preferred && is_in_local_trash(root, *preferred))
        return fs::path(*preferred);
    if (stored && stored->local_path && is_in_local_trash(root, *stored->local_path))
        return fs::path(*stored->local_path);
    return new_place(store, site, stored, trash_path_for(root, rel), adopt_hash);
}

// Where the merged item's copy ends up; `kept_back` when the attachment is
// in the WordPress trash but its copy holds local edits and stays put.
struct Placement {
    fs::path path;
    bool kept_back = false;
};

Result<Placement> final_path(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                             const std::optional<std::string>& preferred)
{
    fs::path root = site.local_root;
    std::string_view rel = strip_leading_slashes(remote.relative_path);
    const bool is_trash = remote.status == RemoteStatus::trash;
    // A file is adopted only where it stays: a trashed attachment's copy in
    // the trash mirror, an active one's in the folder.
    fs::path active =
        TRY(active_path(store, site, stored, rel, preferred, is_trash ? std::nullopt : remote.hash));

    if (!is_trash) {
        // Restored in WordPress: bring the copy back out of the trash mirror.
        if (stored && stored->local_path && is_in_local_trash(root, *stored->local_path)
            && file_exists(*stored->local_path)) {
            auto moved = TRY(move_file(*stored->local_path, active));
            return Placement{moved ? *moved : active};
        }
        return Placement{active};
    }

    std::optional<fs::path> source;
    if (stored && stored->local_path && file_exists(*stored->local_path))
        source = fs::path(*stored->local_path);
    else if (file_exists(active))
        source = active;
    // Without a copy of its own the item may adopt one in the trash mirror.
    fs::path trash = TRY(trash_target(store, site, stored, rel, preferred, source ? std::nullopt : remote.hash));
    if (!source)
        return Placement{trash};
    if (is_in_local_trash(root, *source))
        return Placement{*source};
    // The site's word moves only a copy it has seen.
    if (!TRY(holds_agreed_content(*source, stored ? stored->file_hash : std::nullopt, remote.hash)))
        return Placement{*source, true};
    auto moved = TRY(move_file(*source, trash));
    return Placement{moved ? *moved : trash};
}

std::optional<std::pair<EventType, std::string>> remote_event_for(const MediaItem* stored, bool had_items,
                                                                    const RemoteMediaItem& remote,
                                                                    const MediaItem& item)
{
    bool now_trashed = item.sync_status == SyncStatus::trashed;
    bool kept_back = remote.status == RemoteStatus::trash && !now_trashed;
    if (stored && kept_back && stored->sync_status != item.sync_status)
        return std::pair{EventType::remote_trashed_detected,
                         item.filename + " was moved to WordPress Trash; kept the local copy"
                             + kept_for_local_edits_reason()};
    if (stored && stored->sync_status != SyncStatus::trashed && now_trashed)
        return std::pair{EventType::remote_trashed_detected, item.filename + " was moved to WordPress Trash"};
    if (stored && stored->sync_status == SyncStatus::trashed && !now_trashed)
        return std::pair{EventType::remote_restored_detected, item.filename + " was restored from WordPress Trash"};
    if (!stored && had_items)
        return std::pair{EventType::remote_media_added, "Found new WordPress media " + item.filename};
    return std::nullopt;
}

Done record_at(Store& store, const MediaItem& item, EventType type, std::string message,
               const std::string& time)
{
    TRY(store.record_event(item.site_id, item.id, type, EventStatus::success, std::move(message), time));
    return {};
}

// What the final step of a refresh reads under the lock.
struct FinalSnapshot {
    std::vector<MediaItem> items;
    RemoteDeleteBehavior behavior = RemoteDeleteBehavior::ask;
    std::int64_t changes = 0;
};

// What the files of vanished attachments hold, read without the lock.
struct VanishedFiles {
    std::unordered_set<std::string> existing;
    std::unordered_map<std::size_t, KeyedHash> hashes; // by item index
};

Result<VanishedFiles> read_vanished_files(const Site& site, const std::vector<MediaItem>& items,
                                          const std::unordered_set<std::int64_t>& seen,
                                          RemoteDeleteBehavior behavior, PermanentDeletePlan& plan)
{
    VanishedFiles files;
    for (const auto& item : items)
        if (item.wp_attachment_id && !seen.contains(*item.wp_attachment_id) && item.local_path
            && file_exists(*item.local_path))
            files.existing.insert(*item.local_path);
    plan = plan_permanent_deletes(items, seen, behavior, site.local_root, files.existing);
    for (const auto& step : plan.steps)
        if (needs_local_hash(step.step))
            files.hashes.emplace(step.index, TRY(hash_file_keyed(*items[step.index].local_path)));
    return files;
}

// Applies one step of the plan, under the lock. A copy goes only when its
// content, hashed just now, is what both sides last agreed on or what the
// site reports, and while the site's deletion budget has room; otherwise it
// is kept for confirmation, and the activity message says why.
Done apply_permanent_delete(Store& store, const Site& site, MediaItem item, PermanentDelete step,
                            const VanishedFiles& files, const std::string& now)
{
    std::optional<KeyedHash> local;
    std::string reason;
    if (step.step == VanishedAttachmentStep::remove_trash_copy
        || step.step == VanishedAttachmentStep::delete_local_copy) {
        local = TRY(hash_file_keyed(*item.local_path));
        if (!is_agreed_content(local->hash, item.file_hash, item.remote_hash))
            reason = kept_for_local_edits_reason();
        else if (!site_deletions().take(site.id, std::chrono::system_clock::now()))
            reason = kept_over_budget_reason();
        if (!reason.empty())
            step = {step.index, VanishedAttachmentStep::keep_unlinked, SyncStatus::deleted_on_remote};
    }
    std::string message = permanent_delete_message(item, step) + reason;
    switch (step.step) {
    case VanishedAttachmentStep::forget:
    case VanishedAttachmentStep::forget_trash_copy:
        TRY(store.delete_item(site.id, item.id));
        break;
    case VanishedAttachmentStep::remove_trash_copy:
    case VanishedAttachmentStep::delete_local_copy:
        TRY(remove_file_in_root(site, *item.local_path));
        TRY(store.delete_item(site.id, item.id));
        break;
    case VanishedAttachmentStep::keep_unlinked: {
        if (!local)
            local = files.hashes.at(step.index);
        clear_remote_side(item);
        clear_accepted_difference(item);
        item.file_hash.reset();
        item.last_synced_at.reset();
        item.conflict_state.reset();
        const auto facts = LocalFileFacts::of(*item.local_path, *local);
        item.local_hash = facts.hash;
        item.filesize = facts.size;
        item.local_modified_at = facts.modified_at;
        item.sync_status = step.status;
        item.updated_at = now;
        TRY(store.save_item(item));
        break;
    }
    }
    return record_at(store, item, EventType::remote_permanent_delete_detected, std::move(message), now);
}

// Attachments that are in neither list were deleted permanently in
// WordPress (or became invisible to this user). Runs only after both lists
// were read completely. Files are looked at without the lock; an item whose
// row another command changed meanwhile is left for the next refresh.
Result<MediaList> detect_permanent_deletes(Context& state, const Site& site,
                                           const std::unordered_set<std::int64_t>& seen,
                                           const std::optional<std::string>& since_version)
{
    FinalSnapshot snapshot;
    {
        auto store = TRY(state.store.lock());
        TRY(require_sync_folder(site));
        snapshot.behavior = TRY(store->get_settings(site.id)).remote_delete_behavior;
        snapshot.items = TRY(store->list_items(site.id));
        snapshot.changes = store->change_count();
    }
    const bool any_vanished = std::ranges::any_of(snapshot.items, [&](const MediaItem& item) {
        return item.wp_attachment_id && !seen.contains(*item.wp_attachment_id);
    });
    if (!any_vanished)
        return list_answer(state, site.id, since_version, std::move(snapshot.items));

    PermanentDeletePlan plan;
    auto files = TRY(read_vanished_files(site, snapshot.items, seen, snapshot.behavior, plan));

    auto store = TRY(state.store.lock());
    TRY(require_sync_folder(site));
    const bool store_moved = store->change_count() != snapshot.changes;
    std::string now = now_timestamp();
    TRY(in_batch(*store, [&]() -> Done {
        for (const auto& step : plan.steps) {
            const MediaItem& planned = snapshot.items[step.index];
            if (store_moved) {
                auto current = TRY(store->find_item_by_attachment(site.id, *planned.wp_attachment_id));
                if (!current || *current != planned)
                    continue;
            }
            TRY(apply_permanent_delete(*store, site, planned, step, files, now));
        }
        return {};
    }));
    return list_answer(*store, site.id, since_version);
}

// An error event for an attachment the refresh skipped, once per message.
Done report_bad_attachment(Store& store, const Site& site, const MediaItem* stored, std::optional<std::int64_t> id,
                           const std::string& message)
{
    const std::string key = (id ? std::to_string(*id) : std::string("?")) + " " + message;
    if (!first_report(site.id, key))
        return {};
    TRY(store.record_event(site.id, stored ? std::optional<std::string>(stored->id) : std::nullopt,
                           EventType::remote_media_added, EventStatus::error, message, now_timestamp()));
    return {};
}

Result<Site> read_site(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    return store->get_site(site_id);
}

} // namespace

Result<MediaItem> merge_remote(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                               const std::optional<std::string>& preferred_path)
{
    std::string now = now_timestamp();
    const Placement placement = TRY(final_path(store, site, stored, remote, preferred_path));
    const fs::path& path = placement.path;
    // One look at the file gives both its hash's key and its time.
    const auto key = regular_file_key(path);
    bool exists = key || file_exists(path);

    Hash local;
    std::optional<std::string> local_modified;
    if (key) {
        const auto facts = LocalFileFacts::of(path, TRY(known_keyed_hash(store, path, *key)));
        local = facts.hash;
        local_modified = facts.modified_at;
    } else if (exists) {
        local = TRY(known_file_hash(store, path));
        local_modified = file_modified_at(path);
    } else if (stored) {
        local = stored->local_hash;
    }
    const Hash& remote_hash = remote.hash;
    Hash base = stored ? stored->file_hash : std::nullopt;

    SyncStatus status =
        merge_status(stored, exists ? LocalFile::present : LocalFile::missing, local, remote_hash, base);
    if (remote.status == RemoteStatus::trash)
        status = placement.kept_back ? SyncStatus::conflict : SyncStatus::trashed;
    auto acceptance = keep_accepted_difference(stored, status, local, remote_hash, now);

    MediaItem item;
    item.id = stored ? stored->id : new_uuid();
    item.site_id = site.id;
    item.wp_attachment_id = remote.id;
    item.local_path = path_text(path);
    item.remote_path = remote.relative_path;
    item.remote_url = remote.url;
    item.thumbnail_url = remote.thumbnail_url;
    item.filename = remote.filename;
    item.mime_type = remote.mime_type;
    item.filesize = remote.filesize;
    item.alt_text = remote.alt_text;
    item.caption = remote.caption;
    item.description = remote.description;
    item.width = remote.width;
    item.height = remote.height;
    item.remote_modified_at = remote.modified_at;
    item.remote_hash = remote_hash;
    item.local_hash = local;
    item.local_modified_at = local_modified;
    apply_acceptance(item, acceptance);
    if (item.sync_status == SyncStatus::synced) {
        item.file_hash = remote_hash ? remote_hash : local;
        item.last_synced_at = now;
    } else if (item.sync_status == SyncStatus::trashed) {
        // The copy in the trash mirror may be an older version or a local
        // edit: the base moves only when both sides are known to match, so a
        // restore never mistakes one side's change for the other's.
        const bool same = local && remote_hash && *local == *remote_hash;
        item.file_hash = same ? remote_hash : base;
        item.last_synced_at = now;
    } else {
        item.file_hash = base;
        item.last_synced_at = stored ? stored->last_synced_at : std::nullopt;
    }
    item.conflict_state.reset();
    // The store keeps an item's first created_at; the answer must say the same.
    item.created_at = stored ? stored->created_at : now;
    item.updated_at = now;

    // A local-only item that held this path is superseded by the attachment.
    // (A path the stored item holds is no other item's: paths are unique.)
    if (!stored || stored->local_path != item.local_path) {
        auto holder = TRY(store.find_item_by_local_path(site.id, *item.local_path));
        if (holder && holder->id != item.id && !holder->wp_attachment_id)
            TRY(store.delete_item(site.id, holder->id));
    }
    return item;
}

Result<MediaItem> apply_remote(Context& state, const Site& site, const MediaItem& item, const RemoteMediaItem& remote,
                               const std::optional<std::string>& preferred_path)
{
    auto store = TRY(state.store.lock());
    // A stored item (every stored item has its creation time) must still be
    // as the caller read it; a new one has nothing to compare with.
    if (!item.created_at.empty())
        TRY(check_unchanged(*store, item));
    auto merged = TRY(merge_remote(*store, site, &item, remote, preferred_path));
    TRY(store->save_item(merged));
    return merged;
}

namespace {

// A local copy of a listed attachment whose hash the merge will want.
struct PageFile {
    fs::path path;
    std::optional<KeyedHash> recorded;
};

// What a page's merge needs from the store, read before it takes the lock
// for the merge: the stored items of the page's attachments (each used
// once, and only while nothing was written since) and their local copies.
struct PageLookup {
    std::unordered_map<std::int64_t, std::optional<MediaItem>> stored;
    std::vector<PageFile> files;
    std::int64_t changes = 0;

    // The stored item of attachment `id`: read here if nothing was written
    // since, else from the store.
    Result<std::optional<MediaItem>> take(Store& store, const Site& site, std::int64_t id, bool current)
    {
        if (current) {
            if (auto found = stored.extract(id))
                return std::move(found.mapped());
        }
        return store.find_item_by_attachment(site.id, id);
    }
};

// The site's items by attachment and the recorded hashes of its files, read
// once when a refresh starts: each page then finds its rows here instead of
// asking the store for every attachment, for as long as no other command
// writes (the refresh moves `changes` past its own writes).
struct RefreshSnapshot {
    std::unordered_map<std::int64_t, MediaItem> stored;
    std::unordered_map<std::string, KeyedHash> hashes;
    std::unordered_set<std::int64_t> taken;
    std::int64_t changes = 0;
    bool current = true;
};

Result<RefreshSnapshot> take_refresh_snapshot(Store& store, const Site& site)
{
    RefreshSnapshot snapshot;
    snapshot.changes = store.change_count();
    for (auto& item : TRY(store.list_items(site.id)))
        if (item.wp_attachment_id)
            snapshot.stored.try_emplace(*item.wp_attachment_id, std::move(item));
    for (auto& [path, keyed] : TRY(store.list_file_hashes_under(fs::path(site.local_root).native())))
        snapshot.hashes.emplace(std::move(path), std::move(keyed));
    return snapshot;
}

// A page's local copy that stays where it is, with its recorded hash.
bool stays_put(const Site& site, const std::optional<MediaItem>& found)
{
    return found && found->local_path && !is_in_local_trash(site.local_root, *found->local_path);
}

// Without the lock: the page's rows from the snapshot. An attachment listed
// again (pages shift while a library changes) is left to the store.
PageLookup page_from_snapshot(RefreshSnapshot& snapshot, const Site& site, const std::vector<RemoteMediaItem>& page)
{
    PageLookup lookup;
    lookup.changes = snapshot.changes;
    for (const auto& remote : page) {
        if (!snapshot.taken.insert(remote.id).second)
            continue;
        std::optional<MediaItem> found;
        if (auto entry = snapshot.stored.extract(remote.id))
            found = std::move(entry.mapped());
        if (stays_put(site, found)) {
            fs::path path = *found->local_path;
            auto recorded = snapshot.hashes.find(path.native());
            lookup.files.push_back(PageFile{std::move(path), recorded == snapshot.hashes.end()
                                                                 ? std::nullopt
                                                                 : std::optional(recorded->second)});
        }
        lookup.stored.try_emplace(remote.id, std::move(found));
    }
    return lookup;
}

// Under the lock: the page's stored items, and the local copies that stay
// where they are with their recorded hashes.
Result<PageLookup> look_up_page(Store& store, const Site& site, const std::vector<RemoteMediaItem>& page)
{
    PageLookup lookup;
    lookup.changes = store.change_count();
    for (const auto& remote : page) {
        auto found = TRY(store.find_item_by_attachment(site.id, remote.id));
        if (stays_put(site, found)) {
            fs::path path = *found->local_path;
            auto recorded = TRY(store.find_file_hash(path.native()));
            lookup.files.push_back(PageFile{std::move(path), std::move(recorded)});
        }
        lookup.stored.try_emplace(remote.id, std::move(found));
    }
    return lookup;
}

// Without the lock: reads the files whose recorded hash no longer holds.
Result<std::vector<std::pair<fs::path, KeyedHash>>> hash_page_files(const std::vector<PageFile>& files)
{
    std::vector<std::pair<fs::path, KeyedHash>> fresh;
    for (const auto& file : files) {
        const auto key = regular_file_key(file.path);
        if (!key)
            continue;
        bool read = false;
        auto hashed = current_hash(file.path, *key, file.recorded, read);
        // A file that cannot be read now is left to the merge, which fails
        // with its text as before.
        if (hashed && read)
            fresh.emplace_back(file.path, std::move(*hashed));
    }
    return fresh;
}

} // namespace

Result<MediaList> refresh_remote_media(Context& state, std::string_view site_id,
                                       const std::optional<std::string>& since_version)
{
    TRY(require_sync_folder(TRY(read_site(state, site_id))));
    auto access = TRY(load_site_access(state, site_id));
    const Site& site = access.site;
    PluginClient client(state.http());

    bool had_items = false;
    RefreshSnapshot snapshot;
    {
        auto store = TRY(state.store.lock());
        TRY(in_batch(*store, [&]() -> Done {
            had_items = TRY(store->has_items(site.id));
            snapshot = TRY(take_refresh_snapshot(*store, site));
            return {};
        }));
    }

    std::unordered_set<std::int64_t> seen;
    // An entry without a readable id could be any attachment: nothing
    // unlisted may then be taken for deleted.
    bool unidentified = false;
    for (RemoteStatus status : all_words<RemoteStatus>()) {
        std::uint32_t page = 1;
        bool more = true;
        do {
            auto answer = TRY(client.list_media_page(site.url, site.username, access.password, page,
                                                     refresh_page_size, status));
            more = TRY(another_media_page(page, refresh_page_size, answer.items.size() + answer.rejected.size(),
                                          answer.pagination));
            // The local copies are read outside the lock; the merge below
            // then finds their hashes recorded (or reads a file that changed
            // in between itself).
            PageLookup lookup;
            if (snapshot.current) {
                lookup = page_from_snapshot(snapshot, site, answer.items);
            } else {
                auto store = TRY(state.store.lock());
                // One read transaction for the page's lookups, not one each.
                TRY(in_batch(*store, [&]() -> Done {
                    lookup = TRY(look_up_page(*store, site, answer.items));
                    return {};
                }));
            }
            auto fresh = TRY(hash_page_files(lookup.files));

            auto store = TRY(state.store.lock());
            // The drive may have gone away while the page was in flight.
            TRY(require_sync_folder(site));
            // Rows read before the lock are used only if no command wrote since.
            const bool current = store->change_count() == lookup.changes;
            snapshot.current = snapshot.current && current;
            TRY(in_batch(*store, [&]() -> Done {
                for (const auto& [path, hashed] : fresh)
                    TRY(store->save_file_hash(path.native(), hashed));
                for (const auto& rejected : answer.rejected) {
                    if (rejected.id)
                        seen.insert(*rejected.id);
                    else
                        unidentified = true;
                    std::optional<MediaItem> found;
                    if (rejected.id)
                        found = TRY(store->find_item_by_attachment(site.id, *rejected.id));
                    TRY(report_bad_attachment(*store, site, found ? &*found : nullptr, rejected.id,
                                              "WordPress listed an attachment that could not be read: "
                                                  + rejected.message));
                }
                for (const auto& remote : answer.items) {
                    seen.insert(remote.id);
                    auto found = TRY(lookup.take(*store, site, remote.id, current));
                    const MediaItem* stored = found ? &*found : nullptr;
                    // One attachment that cannot be taken in is reported and
                    // skipped; the others still are.
                    auto merged = merge_remote(*store, site, stored, remote, std::nullopt);
                    Done saved = merged ? Done{} : Done(std::unexpected(merged.error()));
                    decltype(remote_event_for(stored, had_items, remote, *merged)) event;
                    if (merged) {
                        event = remote_event_for(stored, had_items, remote, *merged);
                        // An attachment and copy that did not change leave the row as it is.
                        if (event || !stored || !same_apart_from_times(*merged, *stored))
                            saved = store->save_item(*merged);
                    }
                    if (!saved) {
                        TRY(report_bad_attachment(*store, site, stored, remote.id,
                                                  "Could not take in " + remote.filename + " from WordPress: "
                                                      + saved.error().message));
                        continue;
                    }
                    const MediaItem& item = *merged;
                    if (event)
                        TRY(store->record_event(site.id, item.id, event->first, EventStatus::success,
                                                std::move(event->second), now_timestamp()));
                }
                return {};
            }));
            if (snapshot.current)
                snapshot.changes = store->change_count();
            ++page;
        } while (more);
    }

    if (unidentified) {
        // An entry without a readable id could be any vanished attachment.
        auto store = TRY(state.store.lock());
        return list_answer(*store, site.id, since_version);
    }
    return detect_permanent_deletes(state, site, seen, since_version);
}

} // namespace orbisle
