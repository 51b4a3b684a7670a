#include "sync/uploads.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/convert.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "files/walk.hpp"
#include "sync/item_paths.hpp"
#include "sync/remote.hpp"
#include "sync/replace.hpp"
#include "sync/listings.hpp"
#include "sync/sync_support.hpp"
#include "sync/upload_limit.hpp"
#include "wp/credential_store.hpp"
#include "wp/plugin_client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace orbisle {

namespace fs = std::filesystem;

namespace {

// A regular file that can be opened for reading. The check opens without
// waiting, so a named pipe at the path cannot hold the upload up.
Done require_readable_file(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(os_error_text(std::error_code(errno, std::system_category())));
    struct stat info{};
    const bool stated = ::fstat(fd, &info) == 0;
    const int stat_error = errno;
    ::close(fd);
    if (!stated)
        return fail(os_error_text(std::error_code(stat_error, std::system_category())));
    if (!S_ISREG(info.st_mode))
        return fail(path_text(path) + " is not a file.");
    return {};
}

Result<MediaItem> upload_media_within(Context& state, std::string_view site_id, std::string_view media_item_id,
                                      UploadLimit& limit)
{
    // A pulse or another run may have uploaded the item since the user asked:
    // sending it again would make a second attachment in WordPress.
    {
        auto store = TRY(state.store.lock());
        auto site = TRY(store->get_site(site_id));
        auto stored = TRY(store->get_item(site.id, media_item_id));
        if (stored.wp_attachment_id && stored.sync_status == SyncStatus::synced)
            return stored;
    }
    auto access = TRY(load_item_access(state, site_id, media_item_id));
    const auto& site = access.site;
    const auto& item = access.item;
    TRY(require_sync_folder(site));
    if (!item.local_path)
        return fail("This item has no local file path.");
    fs::path local_path = *item.local_path;
    TRY(require_readable_file(local_path));
    TRY(limit.check(site.url, local_path, item.filename));

    PluginClient client = state.plugin();
    auto answer = TRY(client.upload_file(site.url, site.username, access.password, local_path));

    // WordPress may have renamed the file (photo-1.jpg, photo-scaled.jpg);
    // the local copy follows so both sides keep one name.
    fs::path target;
    {
        auto store = TRY(state.store.lock());
        target = TRY(unique_local_path(*store, site.id, local_path_for(site.local_root, answer.relative_path),
                                       item.id, local_path));
    }
    TRY(place_file(local_path, target, site.local_root));

    auto updated = TRY(apply_remote(state, site, item, answer, path_text(target)));
    TRY(remove_unscaled_file(state.store, site, updated));

    auto store = TRY(state.store.lock());
    TRY(record_item_event(*store, updated, EventType::uploaded, "Uploaded " + updated.filename));
    return updated;
}

} // namespace

Result<MediaItem> upload_media(Context& state, std::string_view site_id, std::string_view media_item_id)
{
    UploadLimit limit(state);
    return upload_media_within(state, site_id, media_item_id, limit);
}

bool refused_by_site(std::string_view message)
{
    constexpr std::string_view prefix = "WordPress returned HTTP ";
    if (!message.starts_with(prefix) || message.size() < prefix.size() + 3)
        return false;
    const std::string_view digits = message.substr(prefix.size(), 3);
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int status = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
    if (status < 400 || status > 499)
        return false;
    // Answers about the credentials, a missing route, a proxy, the time
    // taken or the pace say nothing about this file.
    for (const int general : {401, 403, 404, 407, 408, 429})
        if (status == general)
            return false;
    return true;
}

namespace {

enum class Sending { upload, replacement };

// The last failure of an automatic run for an item whose cause lies in the
// file, with the version of the file it failed on.
struct FailedSend {
    std::optional<std::string> path;
    std::optional<FileKey> version;
    std::string message;
    bool skipped = false; // failed the same way twice: skipped until it changes

    bool same_file(const FailedSend& other) const { return path == other.path && version == other.version; }
};

// Kept for the life of the process, per site and item.
class FailedSends {
public:
    // Whether the item's file, as it is now, is one to skip.
    bool skipped(const std::string& key, const FailedSend& now)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_failed.find(key);
        if (it == m_failed.end())
            return false;
        if (it->second.same_file(now))
            return it->second.skipped;
        m_failed.erase(it); // the file changed: it gets its chance again
        return false;
    }

    // Notes a failure; true when it is the same as the last one for the
    // same file, which makes the file one to skip.
    bool note(const std::string& key, FailedSend failure)
    {
        std::lock_guard lock(m_mutex);
        // Beyond this many the memory starts afresh (items only cost a
        // second attempt then).
        if (m_failed.size() >= 10000)
            m_failed.clear();
        auto [it, added] = m_failed.try_emplace(key, failure);
        if (added)
            return false;
        const bool repeated = it->second.same_file(failure) && it->second.message == failure.message;
        failure.skipped = repeated;
        it->second = std::move(failure);
        return repeated;
    }

    void forget(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        m_failed.erase(key);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, FailedSend> m_failed;
};

FailedSends& failed_sends()
{
    static FailedSends sends;
    return sends;
}

// A replacement that cannot be made from the file (no extension, a format
// that cannot be converted, an image that cannot be decoded) fails the same
// way at every attempt, whatever the site does; tried here first, its
// failure is known to be the file's.
Done check_replacement(const MediaItem& item, Sending sending)
{
    if (sending != Sending::replacement)
        return {};
    auto prepared = TRY(prepare_replacement(item.filename, *item.local_path, Conversion::Allowed));
    remove_temp_file(prepared);
    return {};
}

// Sends one item on the automatic path; see upload_pending.
Done send_automatically(Context& state, const Site& site, const MediaItem& item, Sending sending,
                        UploadLimit& limit)
{
    const std::string key = site.id + "\n" + item.id;
    FailedSend attempt;
    attempt.path = item.local_path;
    if (item.local_path)
        attempt.version = regular_file_key(*item.local_path);
    if (failed_sends().skipped(key, attempt))
        return {};

    Done sent;
    bool about_file = true;
    if (!item.local_path) {
        sent = fail(sending == Sending::upload ? std::string("This item has no local file path.")
                                               : item.filename + " has no local file path.");
    } else if (look_at(*item.local_path).presence == Presence::absent) {
        // Gone since the scan: the next scan deals with its item.
        return {};
    } else if (auto readable = require_readable_file(*item.local_path); !readable) {
        sent = std::move(readable);
    } else if (auto unsendable = check_replacement(item, sending); !unsendable) {
        sent = std::move(unsendable);
    } else if (auto too_large = limit.check(site.url, *item.local_path, item.filename); !too_large) {
        // Above the site's limit: refused the same way at every attempt.
        sent = std::move(too_large);
    } else {
        about_file = false;
        if (sending == Sending::upload) {
            auto uploaded = upload_media_within(state, site.id, item.id, limit);
            if (!uploaded)
                sent = std::unexpected(uploaded.error());
        } else {
            auto replaced = replace_remote_within(state, site.id, item.id, fs::path(*item.local_path),
                                                  Conversion::Allowed, limit);
            if (!replaced)
                sent = std::unexpected(replaced.error());
        }
        if (!sent)
            about_file = refused_by_site(sent.error().message);
    }
    if (sent) {
        failed_sends().forget(key);
        return {};
    }
    if (!about_file)
        return sent;
    attempt.message = sent.error().message;
    if (!failed_sends().note(key, attempt))
        return sent;

    // The second time: said once, then the run goes on without it.
    auto store = TRY(state.store.lock());
    TRY(store->record_event(site.id, item.id,
                            sending == Sending::upload ? EventType::uploaded : EventType::local_replaced,
                            EventStatus::error,
                            "Could not send " + item.filename + " to WordPress: " + attempt.message
                                + " (skipped until the file changes)",
                            now_timestamp()));
    return {};
}

} // namespace

Result<MediaList> upload_pending(Context& state, std::string_view site_id,
                                 const std::optional<std::string>& since_version)
{
    Site site;
    std::vector<MediaItem> uploads;
    {
        auto store = TRY(state.store.lock());
        site = TRY(store->get_site(site_id));
        TRY(require_sync_folder(site));
        uploads = TRY(store->list_items_with_status(site.id, SyncStatus::pending_upload));
    }
    // The site's upload limit is asked once for the whole run.
    UploadLimit limit(state);
    for (const auto& item : uploads)
        TRY(send_automatically(state, site, item, Sending::upload, limit));

    std::vector<MediaItem> replacements;
    {
        auto store = TRY(state.store.lock());
        replacements = TRY(store->list_items_with_status(site_id, SyncStatus::pending_replace));
    }
    for (const auto& item : replacements)
        TRY(send_automatically(state, site, item, Sending::replacement, limit));

    auto store = TRY(state.store.lock());
    return list_answer(*store, site_id, since_version);
}

} // namespace orbisle
