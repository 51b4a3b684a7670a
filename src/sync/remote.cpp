#include "sync/remote.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "files/walk.hpp"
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

// A copy that cannot be looked at is neither there nor gone: the merge of
// its attachment fails (and is reported) and the item stays as it is.
Result<bool> file_exists(const fs::path& path)
{
    return exists_or_fail(path);
}

std::string_view strip_leading_slashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    return text;
}

// The local copies a refresh page already looked at (without the lock,
// just before its merge), by native path: each one's key and its hash, the
// recorded one when it still held, else read then.
using KnownCopies = std::unordered_map<std::string, KeyedHash>;

const KeyedHash* known_copy(const KnownCopies* known, const fs::path& path)
{
    if (!known)
        return nullptr;
    auto found = known->find(path.native());
    return found == known->end() ? nullptr : &found->second;
}

// A copy the page looked at is there; any other is looked at now.
Result<bool> copy_exists(const KnownCopies* known, const fs::path& path)
{
    if (known_copy(known, path))
        return true;
    return file_exists(path);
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
                             const std::optional<std::string>& preferred, const std::optional<std::string>& adopt_hash,
                             const KnownCopies* known)
{
    fs::path root = site.local_root;
    if (preferred && !is_in_local_trash(root, *preferred))
        return fs::path(*preferred);
    if (stored && stored->local_path && !is_in_local_trash(root, *stored->local_path)
        && TRY(copy_exists(known, *stored->local_path)))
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
// in the WordPress trash but its copy holds local edits and stays put (until
// the user decides: the scan keeps such an item a conflict, nothing is sent
// to the trashed attachment, and the site's word never removes the copy).
struct Placement {
    fs::path path;
    bool kept_back = false;
};

Result<Placement> final_path(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                             const std::optional<std::string>& preferred, const KnownCopies* known)
{
    fs::path root = site.local_root;
    std::string_view rel = strip_leading_slashes(remote.relative_path);
    const bool is_trash = remote.status == RemoteStatus::trash;
    // A file is adopted only where it stays: a trashed attachment's copy in
    // the trash mirror, an active one's in the folder.
    fs::path active =
        TRY(active_path(store, site, stored, rel, preferred, is_trash ? std::nullopt : remote.hash, known));

    if (!is_trash) {
        // Restored in WordPress: bring the copy back out of the trash mirror.
        if (stored && stored->local_path && is_in_local_trash(root, *stored->local_path)
            && TRY(file_exists(*stored->local_path))) {
            auto moved = TRY(move_file(*stored->local_path, active));
            return Placement{moved ? *moved : active};
        }
        return Placement{active};
    }

    std::optional<fs::path> source;
    if (stored && stored->local_path && TRY(copy_exists(known, *stored->local_path)))
        source = fs::path(*stored->local_path);
    else if (TRY(file_exists(active)))
        source = active;
    // Without a copy of its own the item may adopt one in the trash mirror.
    fs::path trash = TRY(trash_target(store, site, stored, rel, preferred, source ? std::nullopt : remote.hash));
    if (!source)
        return Placement{trash};
    if (is_in_local_trash(root, *source))
        return Placement{*source};
    // The site's word moves only a copy it has seen.
    const auto agreed = TRY(agreed_version(*source, stored ? stored->file_hash : std::nullopt, remote.hash));
    if (!agreed)
        return Placement{*source, true};
    auto moved = TRY(move_file(*source, trash, *agreed));
    return Placement{moved ? *moved : trash};
}

std::optional<std::pair<EventType, std::string>> remote_event_for(const MediaItem* stored, bool had_items,
                                                                    const RemoteMediaItem& remote,
                                                                    const MediaItem& item)
{
    bool now_trashed = item.sync_status == SyncStatus::trashed;
    bool kept_back = remote.status == RemoteStatus::trash && !now_trashed;
    // Said once, when the copy is first kept back, not at every refresh.
    if (stored && kept_back && !is_kept_from_trash(*stored))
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
               const std::string& time, EventStatus status = EventStatus::success)
{
    TRY(store.record_event(item.site_id, item.id, type, status, std::move(message), time));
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
    // Copies that could not be looked at, with why: their items are left
    // as they are (taken as listed), and each is reported once.
    std::vector<std::pair<std::size_t, std::string>> unreadable;
};

Result<VanishedFiles> read_vanished_files(const Site& site, const std::vector<MediaItem>& items,
                                          std::unordered_set<std::int64_t>& seen, RemoteDeleteBehavior behavior,
                                          PermanentDeletePlan& plan)
{
    VanishedFiles files;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MediaItem& item = items[i];
        if (!item.wp_attachment_id || seen.contains(*item.wp_attachment_id) || !item.local_path)
            continue;
        auto exists = file_exists(*item.local_path);
        if (!exists) {
            files.unreadable.emplace_back(i, exists.error().message);
            seen.insert(*item.wp_attachment_id);
        } else if (*exists) {
            files.existing.insert(*item.local_path);
        }
    }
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
        // A copy saved again since it was hashed is not the one that was
        // found agreed.
        if (!is_agreed_content(local->hash, item.file_hash, item.remote_hash)
            || !is_same_version(*item.local_path, local->key))
            reason = kept_for_local_edits_reason();
        else if (!TRY(take_site_deletion(store, site.id, std::chrono::system_clock::now())))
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

// Which of the linked attachments that this complete listing missed were
// missed by the one before too: only those count as gone. A paged listing
// is not a snapshot: an attachment that moves across a page boundary while
// another editor deletes, trashes or restores something is listed on no
// page, and must not be taken for deleted on that word alone. Remembers
// this listing's misses for the next one. Called with the store lock held.
Result<std::unordered_set<std::int64_t>> confirmed_misses(Store& store, const Site& site,
                                                          const std::vector<MediaItem>& items,
                                                          const std::unordered_set<std::int64_t>& seen)
{
    std::vector<std::int64_t> missed;
    for (const auto& item : items)
        if (item.wp_attachment_id && !seen.contains(*item.wp_attachment_id))
            missed.push_back(*item.wp_attachment_id);
    std::ranges::sort(missed);
    missed.erase(std::unique(missed.begin(), missed.end()), missed.end());
    const std::vector<std::int64_t> before = TRY(store.list_unlisted_attachments(site.id));
    if (missed != before)
        TRY(store.set_unlisted_attachments(site.id, missed));
    std::unordered_set<std::int64_t> confirmed;
    for (const std::int64_t id : missed)
        if (std::ranges::binary_search(before, id))
            confirmed.insert(id);
    return confirmed;
}

// Whether the store was written by anyone but this refresh while it ran,
// judged by the change count at each of its holdings of the lock; and the
// listing pages it took in, kept for the site's next refresh when nobody
// was.
struct RefreshWatch {
    std::int64_t changes = 0; // the count as this refresh last left it
    bool alone = true;
    SiteListing learned;

    // At the start of a holding of the lock.
    bool still_alone(Store& store)
    {
        alone = alone && store.change_count() == changes;
        return alone;
    }
    // At its end.
    void leave(Store& store) { changes = store.change_count(); }
    // When the whole listing was read, with the lock held.
    void finish(Context& state, const Site& site, Store& store)
    {
        if (!still_alone(store))
            return;
        learned.changes = store.change_count();
        state.listing_pages.keep(site.id, std::move(learned));
    }
};

// Attachments that are in neither list, twice in a row, were deleted
// permanently in WordPress (or became invisible to this user). Runs only
// after both lists were read completely. Files are looked at without the
// lock; an item whose row another command changed meanwhile is left for the
// next refresh.
Result<MediaList> detect_permanent_deletes(Context& state, const Site& site, std::unordered_set<std::int64_t> seen,
                                           const std::optional<std::string>& since_version, RefreshWatch& watch)
{
    FinalSnapshot snapshot;
    {
        auto store = TRY(state.store.lock());
        TRY(require_sync_folder(site));
        watch.still_alone(*store);
        snapshot.behavior = TRY(store->get_settings(site.id)).remote_delete_behavior;
        snapshot.items = TRY(store->list_items(site.id));
        const auto confirmed = TRY(confirmed_misses(*store, site, snapshot.items, seen));
        // A first miss is left alone: the item keeps its link, status and file.
        for (const auto& item : snapshot.items)
            if (item.wp_attachment_id && !confirmed.contains(*item.wp_attachment_id))
                seen.insert(*item.wp_attachment_id);
        snapshot.changes = store->change_count();
        watch.leave(*store);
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
    watch.still_alone(*store);
    const bool store_moved = store->change_count() != snapshot.changes;
    std::string now = now_timestamp();
    TRY(in_batch(*store, [&]() -> Done {
        for (const auto& [index, message] : files.unreadable)
            if (first_report(site.id, message))
                TRY(record_at(*store, snapshot.items[index], EventType::remote_permanent_delete_detected,
                              message, now, EventStatus::error));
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
    auto answer = TRY(list_answer(*store, site.id, since_version));
    watch.leave(*store);
    return answer;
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

// merge_remote, taking the copies in `known` as they were looked at.
Result<MediaItem> merge_known(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                              const std::optional<std::string>& preferred_path, const KnownCopies* known);

} // namespace

Result<MediaItem> merge_remote(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                               const std::optional<std::string>& preferred_path)
{
    return merge_known(store, site, stored, remote, preferred_path, nullptr);
}

namespace {

Result<MediaItem> merge_known(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                              const std::optional<std::string>& preferred_path, const KnownCopies* known)
{
    std::string now = now_timestamp();
    const Placement placement = TRY(final_path(store, site, stored, remote, preferred_path, known));
    const fs::path& path = placement.path;
    const KeyedHash* seen_copy = known_copy(known, path);
    // One look at the file gives both its hash's key and its time.
    const auto key = seen_copy ? std::optional(seen_copy->key) : regular_file_key(path);
    bool exists = key || TRY(file_exists(path));

    Hash local;
    std::optional<std::string> local_modified;
    if (key) {
        const auto facts =
            LocalFileFacts::of(path, seen_copy ? *seen_copy : TRY(known_keyed_hash(store, path, *key)));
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
    // The one conflict that is marked: the attachment is in the WordPress
    // trash while the edited copy stays in the folder.
    if (placement.kept_back)
        item.conflict_state = std::string(kept_from_trash_state);
    else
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

} // namespace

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

// A page's local copy that stays where it is, with its recorded hash: a
// copy in the folder for an attachment in the library, one in the trash
// mirror for an attachment in the WordPress trash.
bool stays_put(const Site& site, const std::optional<MediaItem>& found, RemoteStatus status)
{
    return found && found->local_path
           && is_in_local_trash(site.local_root, *found->local_path) == (status == RemoteStatus::trash);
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
        if (stays_put(site, found, remote.status)) {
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
        if (stays_put(site, found, remote.status)) {
            fs::path path = *found->local_path;
            auto recorded = TRY(store.find_file_hash(path.native()));
            lookup.files.push_back(PageFile{std::move(path), std::move(recorded)});
        }
        lookup.stored.try_emplace(remote.id, std::move(found));
    }
    return lookup;
}

// The page's local copies as looked at without the lock: every regular one
// with its hash, and which of those were read (to be recorded).
struct PageCopies {
    KnownCopies known;
    std::vector<std::string> fresh;
};

// Without the lock: one look at each file, which is read only when its
// recorded hash no longer holds.
PageCopies hash_page_files(const std::vector<PageFile>& files)
{
    PageCopies copies;
    for (const auto& file : files) {
        const auto key = regular_file_key(file.path);
        if (!key)
            continue;
        bool read = false;
        auto hashed = current_hash(file.path, *key, file.recorded, read);
        // A file that cannot be read now is left to the merge, which fails
        // with its text as before.
        if (!hashed)
            continue;
        if (read)
            copies.fresh.push_back(file.path.native());
        copies.known.insert_or_assign(file.path.native(), std::move(*hashed));
    }
    return copies;
}

// What a merged page will need to be taken as it is next time: how its
// local copies looked. Nothing when some attachment's merge depends on more
// than its row and one look at its own path: a copy kept out of the trash
// for its edits is hashed at every merge, a missing copy may be found at
// another path, a hash too close to its file's last change is read again.
class PageRecord {
public:
    PageRecord(const Site& site, const KnownCopies& known) : m_site(site), m_known(known) {}

    void add(const RemoteMediaItem& remote, const MediaItem& item)
    {
        if (!m_copies || !item.local_path)
            return give_up();
        if (item.conflict_state)
            return give_up();
        const fs::path path = *item.local_path;
        if (auto found = m_known.find(path.native()); found != m_known.end()) {
            if (!recorded_hash_holds(found->second, found->second.key))
                return give_up();
            m_copies->push_back(PageCopy{path.native(), found->second.key});
            return;
        }
        // No copy: its merge looks only at its own path when that is where a
        // copy of this attachment would go.
        const bool is_trash = remote.status == RemoteStatus::trash;
        const bool own_place =
            is_trash ? is_in_local_trash(m_site.local_root, path)
                     : path == local_path_for(m_site.local_root, strip_leading_slashes(remote.relative_path));
        if (!own_place || look_through(path).presence != Presence::absent)
            return give_up();
        m_copies->push_back(PageCopy{path.native(), std::nullopt});
    }
    void give_up() { m_copies.reset(); }
    std::optional<std::vector<PageCopy>> take() { return std::move(m_copies); }

private:
    const Site& m_site;
    const KnownCopies& m_known;
    std::optional<std::vector<PageCopy>> m_copies = std::vector<PageCopy>{};
};

// Without the lock: whether every local copy of a page still looks as its
// merge left it.
bool copies_unchanged(const std::vector<PageCopy>& copies)
{
    return std::ranges::all_of(copies, [](const PageCopy& copy) {
        if (copy.key)
            return regular_file_key(copy.path) == copy.key;
        return look_through(copy.path).presence == Presence::absent;
    });
}

} // namespace

Result<MediaList> refresh_remote_media(Context& state, std::string_view site_id,
                                       const std::optional<std::string>& since_version)
{
    TRY(require_sync_folder(TRY(read_site(state, site_id))));
    auto access = TRY(load_site_access(state, site_id));
    const Site& site = access.site;
    PluginClient client = state.plugin();

    bool had_items = false;
    RefreshSnapshot snapshot;
    RefreshWatch watch;
    // The pages the last refresh took in; they stand for their rows only
    // while nothing was written since it ended.
    std::optional<SiteListing> held = state.listing_pages.take(site.id);
    // The library first, then the trash; a listing that is to confirm
    // attachments the last one missed reads them the other way round, so
    // one that moves between the two while both are read (restored during
    // the first, trashed again during the second) is not missed twice.
    auto order = all_words<RemoteStatus>();
    {
        auto store = TRY(state.store.lock());
        if (held && held->changes != store->change_count())
            held.reset();
        TRY(in_batch(*store, [&]() -> Done {
            had_items = TRY(store->has_items(site.id));
            snapshot = TRY(take_refresh_snapshot(*store, site));
            if (!TRY(store->list_unlisted_attachments(site.id)).empty())
                std::ranges::reverse(order);
            return {};
        }));
        watch.leave(*store);
    }

    std::unordered_set<std::int64_t> seen;
    // An entry without a readable id could be any attachment: nothing
    // unlisted may then be taken for deleted.
    bool unidentified = false;
    // A listing that ends with fewer entries than the site says it holds
    // (pages that shifted while they were read, a site that pages oddly)
    // missed some it never showed: nothing unlisted may then be taken for
    // deleted either.
    bool short_listing = false;
    // What the page paces the next refresh by, and the cheap look compares with.
    std::uint32_t pages_read = 0;
    ListingHeads heads;
    for (RemoteStatus status : order) {
        std::uint32_t page = 1;
        bool more = true;
        std::uint64_t listed = 0;
        do {
            std::string body = TRY(client.fetch_media_page(site.url, site.username, access.password, page,
                                                           refresh_page_size, status));
            const ListingPageKey page_key{status, page, refresh_page_size};
            std::string digest = listing_page_digest(body);
            ++pages_read;
            if (page == 1)
                heads[status] = digest;

            // The same bytes as last time, over the same rows and copies:
            // merging them again would change nothing.
            if (held) {
                auto known = held->pages.find(page_key);
                if (known != held->pages.end() && known->second.digest == digest
                    && std::ranges::none_of(known->second.ids, [&](std::int64_t id) { return seen.contains(id); })
                    && copies_unchanged(known->second.copies)) {
                    auto store = TRY(state.store.lock());
                    TRY(require_sync_folder(site));
                    if (watch.still_alone(*store)) {
                        ListingPage& taken = known->second;
                        seen.insert(taken.ids.begin(), taken.ids.end());
                        snapshot.taken.insert(taken.ids.begin(), taken.ids.end());
                        listed += taken.entries;
                        more = taken.more;
                        if (!more && listed < taken.total)
                            short_listing = true;
                        watch.learned.pages.insert_or_assign(page_key, std::move(taken));
                        held->pages.erase(known);
                        ++page;
                        continue;
                    }
                    held.reset();
                }
            }

            auto answer = TRY(decode_media_page(body, refresh_page_size));
            body = {};
            const std::size_t entries = answer.items.size() + answer.rejected.size();
            listed += entries;
            more = TRY(another_media_page(page, refresh_page_size, entries, answer.pagination));
            if (!more && listed < answer.pagination.total)
                short_listing = true;
            // The local copies are read outside the lock; the merge below
            // then finds their hashes recorded (or reads a file that changed
            // in between itself).
            PageLookup lookup;
            if (snapshot.current) {
                lookup = page_from_snapshot(snapshot, site, answer.items);
            } else {
                auto store = TRY(state.store.lock());
                watch.still_alone(*store);
                // One read transaction for the page's lookups, not one each.
                TRY(in_batch(*store, [&]() -> Done {
                    lookup = TRY(look_up_page(*store, site, answer.items));
                    return {};
                }));
                watch.leave(*store);
            }
            const PageCopies copies = hash_page_files(lookup.files);

            // A page is kept for next time only when every entry was taken
            // in, each attachment once.
            PageRecord record(site, copies.known);
            std::vector<std::int64_t> ids;
            if (!answer.rejected.empty())
                record.give_up();

            auto store = TRY(state.store.lock());
            // The drive may have gone away while the page was in flight.
            TRY(require_sync_folder(site));
            watch.still_alone(*store);
            // Rows read before the lock are used only if no command wrote since.
            const bool current = store->change_count() == lookup.changes;
            snapshot.current = snapshot.current && current;
            TRY(in_batch(*store, [&]() -> Done {
                for (const auto& path : copies.fresh)
                    TRY(store->save_file_hash(path, copies.known.at(path)));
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
                    if (!seen.insert(remote.id).second)
                        record.give_up();
                    ids.push_back(remote.id);
                    auto found = TRY(lookup.take(*store, site, remote.id, current));
                    const MediaItem* stored = found ? &*found : nullptr;
                    // One attachment that cannot be taken in is reported and
                    // skipped; the others still are.
                    auto merged =
                        merge_known(*store, site, stored, remote, std::nullopt, current ? &copies.known : nullptr);
                    Done saved = merged ? Done{} : Done(std::unexpected(merged.error()));
                    decltype(remote_event_for(stored, had_items, remote, *merged)) event;
                    if (merged) {
                        event = remote_event_for(stored, had_items, remote, *merged);
                        // An attachment and copy that did not change leave the row as it is.
                        if (event || !stored || !same_apart_from_times(*merged, *stored))
                            saved = store->save_item(*merged);
                    }
                    if (!saved) {
                        record.give_up();
                        TRY(report_bad_attachment(*store, site, stored, remote.id,
                                                  "Could not take in " + remote.filename + " from WordPress: "
                                                      + saved.error().message));
                        continue;
                    }
                    const MediaItem& item = *merged;
                    record.add(remote, item);
                    if (event)
                        TRY(store->record_event(site.id, item.id, event->first, EventStatus::success,
                                                std::move(event->second), now_timestamp()));
                }
                return {};
            }));
            if (snapshot.current)
                snapshot.changes = store->change_count();
            watch.leave(*store);
            if (auto kept = record.take())
                watch.learned.pages.insert_or_assign(
                    page_key, ListingPage{std::move(digest), std::move(ids), std::move(*kept), entries, more,
                                          answer.pagination.total});
            ++page;
        } while (more);
    }

    state.listing_pages.keep_heads(site.id, std::move(heads));
    const auto counted = [pages_read](MediaList answer) {
        if (answer.changes)
            answer.changes->listing_pages = pages_read;
        return answer;
    };
    if (unidentified || short_listing) {
        // An entry without a readable id could be any vanished attachment.
        auto store = TRY(state.store.lock());
        auto answer = TRY(list_answer(*store, site.id, since_version));
        watch.finish(state, site, *store);
        return counted(std::move(answer));
    }
    auto answer = TRY(detect_permanent_deletes(state, site, seen, since_version, watch));
    auto store = TRY(state.store.lock());
    watch.finish(state, site, *store);
    return counted(std::move(answer));
}

} // namespace orbisle
