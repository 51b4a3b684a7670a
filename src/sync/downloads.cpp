#include "sync/downloads.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "sync/sync_support.hpp"
#include "wp/http_client.hpp"
#include "wp/plugin_client.hpp"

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

} // namespace

Done download_by_plugin(Context& state, const SiteAccess& access, std::int64_t attachment_id, const fs::path& path,
                        const std::optional<std::string>& expected, const ReplaceGuard& before_replace,
                        std::optional<std::uint64_t> reported_size)
{
    PluginClient client(state.http());
    TRY(write_file_atomically(
        path, streamed([&](const std::function<bool(std::string_view)>& feed) {
            return client.download_file_to(access.site.url, access.site.username, access.password, attachment_id,
                                           feed, reported_size);
        }),
        write_options(expected, "Downloaded WordPress file did not match the reported file hash.", before_replace)));
    return {};
}

Done download_by_url(Context& state, const FetchRule& rule, std::string_view url, const fs::path& path,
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
    auto written = write_file_atomically(
        path, streamed([&](const std::function<bool(std::string_view)>& feed) -> Done {
            auto response = TRY(fetch_public_file(state.http(), url, rule.check(), reported_size, feed));
            if (response.status < 200 || response.status > 299)
                return fail("Download failed with HTTP " + status_text(response.status));
            return {};
        }),
        options);
    // A file that appeared at the target during the transfer is kept.
    if (!written && !expected && entry_exists(path))
        return fail(unchecked_file_message(path));
    TRY(std::move(written));
    return {};
}

Result<MediaItem> download_item(Context& state, const MediaItem& item)
{
    if (!item.remote_url)
        return fail("This item has no remote URL.");
    if (!item.local_path)
        return fail("This item has no local file path.");

    auto access = TRY(load_site_access(state, item.site_id));
    TRY(require_sync_folder(access.site));
    fs::path path = *item.local_path;

    // The file at the target must still be the one the last scan read;
    // otherwise the user edited it since and the edit wins. Nor is a file
    // written for a row that another command changed or deleted meanwhile.
    bool edited_on_disk = false;
    ReplaceGuard keep_unscanned_edit = [&](const fs::path& target) -> Done {
        {
            auto store = TRY(state.store.lock());
            auto unchanged = check_unchanged(*store, item);
            if (!unchanged) {
                edited_on_disk = true;
                return unchanged;
            }
        }
        if (!entry_exists(target))
            return {};
        auto current = hash_file(target);
        if (current && item.local_hash && *current == *item.local_hash)
            return {};
        edited_on_disk = true;
        return fail(item.filename + " changed on disk since the last scan; the download was not applied.");
    };

    bool done = false;
    if (item.wp_attachment_id) {
        auto by_plugin = download_by_plugin(state, access, *item.wp_attachment_id, path, item.remote_hash,
                                            keep_unscanned_edit, item.filesize);
        if (!by_plugin && edited_on_disk)
            return std::unexpected(by_plugin.error());
        // Any other failure of the plugin route only sends us to the public URL.
        done = by_plugin.has_value();
    }
    if (!done) {
        auto url = cache_busted_url(*item.remote_url, item.remote_hash).value_or(*item.remote_url);
        TRY(download_by_url(state, FetchRule::for_site(access.site.url), url, path, item.remote_hash,
                            keep_unscanned_edit, item.filesize));
    }

    auto local = TRY(hash_file(path));
    std::string now = now_timestamp();
    MediaItem updated = item;
    updated.local_hash = local;
    updated.file_hash = item.remote_hash ? item.remote_hash : local;
    clear_accepted_difference(updated);
    updated.local_modified_at = file_modified_at(path);
    updated.last_synced_at = now;
    updated.sync_status = SyncStatus::synced;
    updated.conflict_state.reset();
    updated.updated_at = now;

    auto store = TRY(state.store.lock());
    TRY(check_unchanged(*store, item));
    TRY(store->save_item(updated));
    TRY(store->record_event(updated.site_id, updated.id, EventType::downloaded, EventStatus::success,
                            "Downloaded " + updated.filename, now_timestamp()));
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

Result<std::vector<MediaItem>> download_pending(Context& state, std::string_view site_id)
{
    auto pending = [&]() -> Result<std::vector<MediaItem>> {
        auto store = TRY(state.store.lock());
        TRY(require_sync_folder(TRY(store->get_site(site_id))));
        return store->list_items_with_status(site_id, SyncStatus::pending_download);
    }();
    for (const auto& item : TRY(std::move(pending)))
        TRY(download_item(state, item));
    auto store = TRY(state.store.lock());
    return store->list_items(site_id);
}

} // namespace orbisle
