#include "sync/downloads.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/walk.hpp"
#include "sync/local_scan.hpp"
#include "sync/rules.hpp"
#include "sync/listings.hpp"
#include "sync/sync_support.hpp"
#include "wp/http_client.hpp"
#include "wp/plugin_client.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace orbisle {

namespace fs = std::filesystem;

namespace {

AtomicWrite write_options(const std::optional<std::string>& expected, std::string_view mismatch_message,
                          const ReplaceGuard& before_replace)
{
    AtomicWrite options;
    if (expected)
        options.expected = ExpectedHash{*expected, std::string(mismatch_message)};
    options.before_replace = before_replace;
    return options;
}

std::string unchecked_file_message(const fs::path& path)
{
    return "WordPress reports no hash for " + path_text(path.filename()) +
           ", so the file from its public URL cannot be checked and does not replace the local file.";
}

} // namespace

std::optional<std::string> cache_busted_url(std::string_view url, const std::optional<std::string>& token)
{
    if (trim_unicode_whitespace(url).empty())
        return std::nullopt;
    std::string busted(url);
    busted += url.find('?') != std::string_view::npos ? '&' : '?';
    busted += "orbisle_v=";
    busted += token ? *token : "replace";
    return busted;
}

namespace {

// Feeds a streamed download into an atomic write; a failure of the write
// (disk full, ...) is the download's failure, not libcurl's write error.
template <typename Transfer>
ByteSource streamed(Transfer transfer)
{
    return [transfer](const ByteSink& sink) -> Done {
        std::optional<Error> sink_failure;
        auto feed = [&](std::string_view chunk) {
            auto written = sink(chunk);
            if (!written)
                sink_failure = written.error();
            return written.has_value();
        };
        auto done = transfer(feed);
        if (sink_failure)
            return std::unexpected(*sink_failure);
        return done;
    };
}

// The fetching halves of the two routes: the bytes land in a verified
// temporary file beside `path`, not yet in place.
Result<PreparedWrite> fetch_by_plugin(Context& state, const SiteAccess& access, std::int64_t attachment_id,
                                      const fs::path& path, const std::optional<std::string>& expected,
                                      const ReplaceGuard& before_replace, std::optional<std::uint64_t> reported_size)
{
    PluginClient client = state.plugin();
    return prepare_file_write(
        path, streamed([&](const std::function<bool(std::string_view)>& feed) {
            return client.download_file_to(access.site.url, access.site.username, access.password, attachment_id,
                                           feed, reported_size);
        }),
        write_options(expected, "Downloaded WordPress file did not match the reported file hash.", before_replace));
}

Result<PreparedWrite> fetch_by_url(Context& state, const FetchRule& rule, std::string_view url, const fs::path& path,
                                   const std::optional<std::string>& expected, const ReplaceGuard& before_replace,
                                   std::optional<std::uint64_t> reported_size)
{
    // Bytes from a URL the site named, with no hash to check them against,
    // go only where no file is: they never replace one.
    if (!expected && entry_exists(path))
        return fail(unchecked_file_message(path));
    auto options = write_options(expected, "Downloaded file did not match the reported WordPress hash.", before_replace);
    if (!expected)
        options.existing = ExistingTarget::Keep;
    return prepare_file_write(
        path, streamed([&](const std::function<bool(std::string_view)>& feed) -> Done {
            auto response = TRY(fetch_public_file(state.http(), url, rule.check(), reported_size, feed));
            if (response.status < 200 || response.status > 299)
                return fail("Download failed with HTTP " + status_text(response.status));
            return {};
        }),
        options);
}

} // namespace

Result<std::string> download_by_plugin(Context& state, const SiteAccess& access, std::int64_t attachment_id,
                                       const fs::path& path, const std::optional<std::string>& expected,
                                       const ReplaceGuard& before_replace, std::optional<std::uint64_t> reported_size)
{
    auto file = TRY(fetch_by_plugin(state, access, attachment_id, path, expected, before_replace, reported_size));
    return file.commit();
}

Result<std::string> download_by_url(Context& state, const FetchRule& rule, std::string_view url, const fs::path& path,
                                    const std::optional<std::string>& expected, const ReplaceGuard& before_replace,
                                    std::optional<std::uint64_t> reported_size)
{
    auto file = TRY(fetch_by_url(state, rule, url, path, expected, before_replace, reported_size));
    auto written = file.commit();
    // A file that appeared at the target during the transfer is kept.
    if (!written && !expected && entry_exists(path))
        return fail(unchecked_file_message(path));
    return written;
}

namespace {

// download_pending fetches this many files at once, ...
constexpr std::size_t parallel_fetches = 4;
// ... at most this many items ahead of the one next to be put in place, ...
constexpr std::size_t fetch_ahead = 16;
// ... and saves at most this many downloaded items in one transaction.
constexpr std::size_t items_per_save = 64;

Done check_item(const MediaItem& item)
{
    if (!item.remote_url)
        return fail("This item has no remote URL.");
    if (!item.local_path)
        return fail("This item has no local file path.");
    return {};
}

Done check_row(Context& state, const MediaItem& item)
{
    auto store = TRY(state.store.lock());
    return check_unchanged(*store, item);
}

// The user's own Download: the file at the target must still be the one the
// last scan read (an edit the user saw and chose to discard); otherwise the
// user edited it since and the edit wins. Nor is a file put in place for a
// row that another command changed or deleted meanwhile. Runs right before
// the rename.
ReplaceGuard keep_unscanned_edit(Context& state, const MediaItem& item)
{
    return [&state, item](const fs::path& target) -> Done {
        TRY(check_row(state, item));
        const auto& filename = item.filename;
        const auto& known = item.local_hash;
        if (look_at(target).presence == Presence::absent)
            return {};
        auto current = hash_file_keyed(target);
        if (current && known && current->hash == *known && is_same_version(target, current->key))
            return {};
        return fail(filename + " changed on disk since the last scan; the download was not applied.");
    };
}

// An automatic download replaces only what is known to be safe to replace:
// the version both sides last agreed on or the site's own. Anything else is
// content no one has synced (an edit the scan saw but that was never sent,
// a file away for a moment and back) and stays; its hash goes to `kept` so
// the item can show the difference.
ReplaceGuard keep_unsynced_content(Context& state, const MediaItem& item, std::optional<KeyedHash>& kept)
{
    return [&state, item, &kept](const fs::path& target) -> Done {
        TRY(check_row(state, item));
        if (look_at(target).presence == Presence::absent)
            return {};
        auto current = TRY(hash_file_keyed(target));
        if (current.hash == item.file_hash || current.hash == item.remote_hash)
            return {};
        kept = std::move(current);
        return fail(item.filename + " holds changes that were never synced; the download was not applied.");
    };
}

// The item's WordPress file in a verified temporary file beside its local
// path: through the plugin, or from the public URL when that fails for any
// reason. `guard` decides at the last moment whether it may replace what is
// at the target.
Result<PreparedWrite> fetch_item(Context& state, const SiteAccess& access, const MediaItem& item,
                                 const ReplaceGuard& guard)
{
    TRY(check_item(item));
    TRY(require_sync_folder(access.site));
    const fs::path path = *item.local_path;
    if (item.wp_attachment_id) {
        auto by_plugin =
            fetch_by_plugin(state, access, *item.wp_attachment_id, path, item.remote_hash, guard, item.filesize);
        // A site that asked for a pause gets no request by the other route either.
        if (by_plugin || by_plugin.error().kind == ErrorKind::RateLimited)
            return by_plugin;
    }
    auto url = cache_busted_url(*item.remote_url, item.remote_hash).value_or(*item.remote_url);
    return fetch_by_url(state, FetchRule::for_site(access.site.url), url, path, item.remote_hash, guard,
                        item.filesize);
}

// Puts the fetched file in place and gives the item as it is now.
Result<MediaItem> put_in_place(PreparedWrite& file, const MediaItem& item)
{
    const std::string local = TRY(file.commit());
    const std::string now = now_timestamp();
    MediaItem updated = item;
    updated.local_hash = local;
    updated.file_hash = item.remote_hash ? item.remote_hash : local;
    clear_accepted_difference(updated);
    updated.local_modified_at = file_modified_at(file.target());
    updated.last_synced_at = now;
    updated.sync_status = SyncStatus::synced;
    updated.conflict_state.reset();
    updated.updated_at = now;
    return updated;
}

// The item whose download left an unsynced file in place: the file is what
// the item now holds, and its status says how it stands to both sides.
MediaItem kept_local_item(const MediaItem& item, const fs::path& path, const KeyedHash& current)
{
    const LocalFileFacts facts = LocalFileFacts::of(path, current);
    const std::string now = now_timestamp();
    MediaItem updated = item;
    updated.local_hash = facts.hash;
    updated.local_modified_at = facts.modified_at;
    const SyncStatus status =
        merge_status(&item, LocalFile::present, updated.local_hash, item.remote_hash, item.file_hash);
    apply_acceptance(updated, keep_accepted_difference(&item, status, updated.local_hash, item.remote_hash, now));
    updated.updated_at = now;
    return updated;
}

// An item after its turn in a download run: downloaded, or kept as it was
// found on disk.
struct SettledItem {
    MediaItem item;
    bool downloaded = true;
};

// Saves the items and records the downloads' events, in order, in one
// transaction.
Done save_downloaded(Context& state, const std::vector<SettledItem>& items)
{
    if (items.empty())
        return {};
    auto store = TRY(state.store.lock());
    return in_batch(*store, [&]() -> Done {
        for (const auto& [item, downloaded] : items) {
            TRY(store->save_item(item));
            if (downloaded)
                TRY(store->record_event(item.site_id, item.id, EventType::downloaded, EventStatus::success,
                                        "Downloaded " + item.filename, now_timestamp()));
        }
        return {};
    });
}

// Fetches the items' files on a few threads while the calling thread puts
// them in place strictly in list order. Slots past the first failure are
// dropped with their temporary files.
class ParallelFetch {
public:
    // `guard(i)` is what may be replaced for item i.
    ParallelFetch(Context& state, const SiteAccess& access, const std::vector<MediaItem>& items,
                  std::function<ReplaceGuard(std::size_t)> guard)
        : m_state(state), m_access(access), m_items(items), m_guard(std::move(guard)), m_slots(items.size())
    {
        const std::size_t threads = std::min(parallel_fetches, items.size());
        for (std::size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~ParallelFetch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    ParallelFetch(const ParallelFetch&) = delete;
    ParallelFetch& operator=(const ParallelFetch&) = delete;

    bool ready(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_slots[index].has_value();
    }

    // Waits for the item's file; taking it lets fetching move on.
    Result<PreparedWrite> take(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_slots[index].has_value(); });
        Result<PreparedWrite> file = std::move(*m_slots[index]);
        m_slots[index].reset();
        m_taken = index + 1;
        lock.unlock();
        m_changed.notify_all();
        return file;
    }

private:
    void work()
    {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopping || m_next >= m_items.size() || m_next < m_taken + fetch_ahead;
                });
                if (m_stopping || m_next >= m_items.size())
                    return;
                index = m_next++;
            }
            Result<PreparedWrite> file = guarded_fetch(index);
            {
                std::lock_guard lock(m_mutex);
                m_slots[index].emplace(std::move(file));
            }
            m_changed.notify_all();
        }
    }

    Result<PreparedWrite> guarded_fetch(std::size_t index)
    {
        try {
            return fetch_item(m_state, m_access, m_items[index], m_guard(index));
        } catch (const std::exception& e) {
            return fail("Internal error: " + std::string(e.what()));
        }
    }

    Context& m_state;
    const SiteAccess& m_access;
    const std::vector<MediaItem>& m_items;
    std::function<ReplaceGuard(std::size_t)> m_guard;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<Result<PreparedWrite>>> m_slots;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
    bool m_stopping = false;
    // Last: the threads stop before the members they use go.
    std::vector<std::thread> m_threads;
};

} // namespace

Result<MediaItem> download_item(Context& state, const MediaItem& item)
{
    TRY(check_item(item));
    auto access = TRY(load_site_access(state, item.site_id));
    TRY(require_sync_folder(access.site));
    auto file = TRY(fetch_item(state, access, item, keep_unscanned_edit(state, item)));
    auto updated = TRY(put_in_place(file, item));
    TRY(save_downloaded(state, {SettledItem{updated}}));
    return updated;
}

Result<MediaItem> download_media(Context& state, std::string_view site_id, std::string_view media_item_id)
{
    auto item = [&]() -> Result<MediaItem> {
        auto store = TRY(state.store.lock());
        return store->get_item(site_id, media_item_id);
    }();
    return download_item(state, TRY(std::move(item)));
}

Result<MediaList> download_pending(Context& state, std::string_view site_id,
                                   const std::optional<std::string>& since_version)
{
    auto listed = [&]() -> Result<std::vector<MediaItem>> {
        auto store = TRY(state.store.lock());
        TRY(require_sync_folder(TRY(store->get_site(site_id))));
        return store->list_items_with_status(site_id, SyncStatus::pending_download);
    }();
    const std::vector<MediaItem> pending = TRY(std::move(listed));
    if (!pending.empty()) {
        // The first item's own faults come before the password is read;
        // every later item uses the same password.
        TRY(check_item(pending.front()));
        const SiteAccess access = TRY(load_site_access(state, site_id));
        TRY(require_sync_folder(access.site));

        std::vector<SettledItem> unsaved;
        // Filled by a guard that found unsynced content at an item's path.
        std::vector<std::optional<KeyedHash>> kept(pending.size());
        Done outcome = [&]() -> Done {
            ParallelFetch fetch(state, access, pending,
                                [&](std::size_t i) { return keep_unsynced_content(state, pending[i], kept[i]); });
            for (std::size_t i = 0; i < pending.size(); ++i) {
                // Save what is in place before waiting for more.
                if (!unsaved.empty() && (unsaved.size() >= items_per_save || !fetch.ready(i))) {
                    TRY(save_downloaded(state, unsaved));
                    unsaved.clear();
                }
                auto file = TRY(fetch.take(i));
                auto placed = put_in_place(file, pending[i]);
                if (placed) {
                    unsaved.push_back(SettledItem{std::move(*placed)});
                } else if (kept[i]) {
                    // The file stays; the run goes on with the others.
                    unsaved.push_back(SettledItem{kept_local_item(pending[i], file.target(), *kept[i]), false});
                } else {
                    return std::unexpected(placed.error());
                }
            }
            return {};
        }();
        // Files put in place before a failure keep their saves.
        TRY(save_downloaded(state, unsaved));
        TRY(std::move(outcome));
    }
    auto store = TRY(state.store.lock());
    return list_answer(*store, site_id, since_version);
}

} // namespace orbisle
