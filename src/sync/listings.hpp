#pragma once

// The commands that only read or write the store: the listings and the site
// settings.

#include "context/context.hpp"
#include "core/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

Result<std::vector<Site>> list_sites(Context& state);
// The site's list; with `since_version` (the version an earlier answer
// carried) only what changed since (Store::list_items_since).
Result<MediaList> list_media(Context& state, std::string_view site_id,
                             const std::optional<std::string>& since_version = std::nullopt);
Result<SiteSettings> get_site_settings(Context& state, std::string_view site_id);
// Invalid values are refused before the store lock is taken.
Result<SiteSettings> update_site_settings(Context& state, std::string_view site_id, const SiteSettingsInput& input);
Result<EventPage> list_events(Context& state, const EventQuery& query);

// How the commands that answer the site's list end: the whole list, or,
// given the version the caller holds, what changed since. Called with the
// store lock held.
Result<MediaList> list_answer(Store& store, std::string_view site_id,
                              const std::optional<std::string>& since_version);
// The same where the command holds the whole list it last read under the
// lock and nothing wrote since (`current`): that is the plain answer, and
// only an answer to a version reads the store (taking the lock).
Result<MediaList> list_answer(Context& state, std::string_view site_id,
                              const std::optional<std::string>& since_version, std::vector<MediaItem>&& current);

} // namespace orbisle
