/*
 * Each command here takes the store lock, makes its store call and returns the answer, or the
 * first error TRY meets, with the lock held until the function returns.
 */
#include "sync/listings.hpp"

namespace orbisle {

Result<std::vector<Site>> list_sites(Context& state)
{
    auto store = TRY(state.store.lock());
    return store->list_sites();
}

Result<MediaList> list_media(Context& state, std::string_view site_id, const std::optional<std::string>& since_version)
{
    auto store = TRY(state.store.lock());
    return list_answer(*store, site_id, since_version);
}

Result<SiteSettings> get_site_settings(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    // The Store argument picks the overload that works on a locked store, so this does not call
    // itself.
    return get_site_settings(*store, site_id);
}

Result<SiteSettings> update_site_settings(Context& state, std::string_view site_id, const SiteSettingsInput& input)
{
    // Invalid values never take the lock.
    TRY(validate_site_settings_input(input));
    auto store = TRY(state.store.lock());
    return update_site_settings(*store, site_id, input);
}

Result<EventPage> list_events(Context& state, const EventQuery& query)
{
    auto store = TRY(state.store.lock());
    return store->list_events(query);
}

Result<MediaList> list_answer(Store& store, std::string_view site_id, const std::optional<std::string>& since_version)
{
    if (since_version)
        return store.list_items_since(site_id, *since_version);
    return store.list_items(site_id);
}

Result<MediaList> list_answer(Context& state, std::string_view site_id,
                              const std::optional<std::string>& since_version, std::vector<MediaItem>&& current)
{
    // The caller's rows are moved into the answer, so `current` must not be used afterwards.
    if (!since_version)
        return MediaList(std::move(current));
    // Taken here, so call this overload with the lock free, unlike the Store one above, which
    // relies on its caller's lock.
    auto store = TRY(state.store.lock());
    return store->list_items_since(site_id, *since_version);
}

} // namespace orbisle
