#pragma once

// The local store: one SQLite connection holding sites, their settings,
// media items and the activity log. A Store is used by one thread at a time;
// the application keeps it behind the store lock (see context/context.hpp).

#include "core/error.hpp"
#include "core/records.hpp"
#include "files/hash.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

inline constexpr std::string_view database_file_name = "orbisle.sqlite3";

// Filter and paging request of the activity log; absent values take the
// defaults (page 1, 25 per page, empty query, source and action "all").
struct EventQuery {
    std::string site_id = {};
    std::optional<std::uint32_t> page = {};
    std::optional<std::uint32_t> per_page = {};
    std::optional<std::string> query = {};
    std::optional<std::string> source = {};
    std::optional<std::string> action = {};
};

class Store {
public:
    // Creates `data_dir` with its parents, opens or creates
    // "orbisle.sqlite3" in it and brings the schema up to date.
    static Result<std::unique_ptr<Store>> open(const std::filesystem::path& data_dir);
    // Opens the given database file (its folder must exist) and initialises it.
    static Result<std::unique_ptr<Store>> open_file(const std::filesystem::path& file);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Sites.
    Done save_site(const Site& site);
    Result<std::vector<Site>> list_sites();
    Result<Site> get_site(std::string_view id);
    Done delete_site(std::string_view id);
    // Notes that the site's sync folder carries its marker from now on.
    Done mark_site_folder(std::string_view id);

    // Settings; get_settings stores and returns the defaults when the site
    // has no row yet (the site's existence is not checked).
    Result<SiteSettings> get_settings(std::string_view site_id);
    Done save_settings(const SiteSettings& settings);

    // Media items.
    Done save_item(const MediaItem& item);
    Result<MediaItem> get_item(std::string_view site_id, std::string_view id);
    Result<std::optional<MediaItem>> find_item_by_local_path(std::string_view site_id, std::string_view local_path);
    // An item other than `except_id` whose path equals `local_path` ignoring
    // ASCII case: on a drive that ignores case both would be one file.
    Result<std::optional<MediaItem>> find_other_item_by_path_any_case(std::string_view site_id,
                                                                       std::string_view local_path,
                                                                       const std::optional<std::string>& except_id);
    Result<std::optional<MediaItem>> find_item_by_attachment(std::string_view site_id, std::int64_t attachment_id);
    Result<std::vector<MediaItem>> list_items(std::string_view site_id);
    // The site's list for an answer that carries a list version. `since` is
    // the version an earlier such answer carried: the answer then holds
    // only the items added or changed since and the ids of those removed.
    // A version it cannot use (another database or site, one older than the
    // change log keeps, a malformed text) gets the whole list, marked full.
    // Read in one transaction, so the new version names exactly what the
    // items show.
    Result<MediaList> list_items_since(std::string_view site_id, std::string_view since);
    // The version such an answer would carry now, without reading the items.
    Result<std::string> list_version(std::string_view site_id);
    Result<std::vector<MediaItem>> list_items_with_status(std::string_view site_id, SyncStatus status);
    Done delete_item(std::string_view site_id, std::string_view id);
    Result<bool> has_items(std::string_view site_id);
    Result<std::size_t> count_items(std::string_view site_id);

    // Hashes of local files with the keys they were taken under, by the
    // file's native path (any file, of any site).
    Result<std::optional<KeyedHash>> find_file_hash(std::string_view path);
    // Every entry whose path lies below `folder`.
    Result<std::vector<std::pair<std::string, KeyedHash>>> list_file_hashes_under(std::string_view folder);
    Done save_file_hash(std::string_view path, const KeyedHash& hash);
    Done delete_file_hash(std::string_view path);

    // Local files deleted on a site's word, by Unix time in seconds (the
    // sync engine's deletion budget).
    Result<std::size_t> count_site_deletions_since(std::string_view site_id, std::int64_t since);
    Done record_site_deletion(std::string_view site_id, std::int64_t at);
    Done forget_site_deletions_before(std::string_view site_id, std::int64_t before);

    // The attachments of a site that the last complete listing did not show.
    Result<std::vector<std::int64_t>> list_unlisted_attachments(std::string_view site_id);
    // Replaces that set.
    Done set_unlisted_attachments(std::string_view site_id, const std::vector<std::int64_t>& attachment_ids);

    // Rows written through this connection since it opened. The application
    // has one connection, so an unchanged count means nothing was written.
    std::int64_t change_count();

    // Activity log. Builds the event with a new id; stores it only when the
    // type is one of the activity types.
    Result<SyncEvent> record_event(std::string_view site_id, std::optional<std::string> media_item_id,
                                   EventType event_type, EventStatus status,
                                   std::optional<std::string> message, std::string created_at);
    Result<EventPage> list_events(const EventQuery& query);

    // Groups the writes made while it lives into one transaction. The work
    // done is committed when the batch ends, also after a failed step (each
    // step's own result stands, as with single statements); only a thrown
    // fault rolls it back.
    class Batch {
    public:
        explicit Batch(Store* store);
        Batch(Batch&& other) noexcept;
        Batch& operator=(Batch&&) = delete;
        ~Batch();
        Done commit();

    private:
        Store* m_store;
        int m_uncaught;
    };
    Result<Batch> batch();


private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The two settings commands' bodies (called with the store lock held).
Result<SiteSettings> get_site_settings(Store& store, std::string_view site_id);
Result<SiteSettings> update_site_settings(Store& store, std::string_view site_id, const SiteSettingsInput& input);
// Validation of update_site_settings, separate so it can run before the lock.
Done validate_site_settings_input(const SiteSettingsInput& input);

} // namespace orbisle
