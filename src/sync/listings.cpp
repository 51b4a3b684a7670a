#include "sync/listings.hpp"

namespace orbisle {

Result<std::vector<Site>> list_sites(Context& state)
{
    auto store = TRY(state.store.lock());
    return store->list_sites();
}

Result<std::vector<MediaItem>> list_media(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    return store->list_items(site_id);
}

Result<SiteSettings> get_site_settings(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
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

} // namespace orbisle
