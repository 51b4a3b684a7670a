#pragma once

// The commands that only read or write the store: the listings and the site
// settings.

#include "context/context.hpp"
#include "core/records.hpp"

#include <string_view>
#include <vector>

namespace orbisle {

Result<std::vector<Site>> list_sites(Context& state);
Result<std::vector<MediaItem>> list_media(Context& state, std::string_view site_id);
Result<SiteSettings> get_site_settings(Context& state, std::string_view site_id);
// Invalid values are refused before the store lock is taken.
Result<SiteSettings> update_site_settings(Context& state, std::string_view site_id, const SiteSettingsInput& input);
Result<EventPage> list_events(Context& state, const EventQuery& query);

} // namespace orbisle
