#include "sync/site_connection.hpp"

#include "context/context.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "wp/credential_store.hpp"
#include "wp/plugin_client.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orbisle {

namespace {

Done create_folder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(ec.message());
    return {};
}

} // namespace

Result<std::string> normalize_site_url(std::string_view text)
{
    std::string_view url = trim_unicode_whitespace(text);
    while (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    if (url.empty())
        return fail("Enter a WordPress site URL.");
    if (url.starts_with("http://") || url.starts_with("https://"))
        return std::string(url);
    return "https://" + std::string(url);
}

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

Result<Site> connect_site(Context& state, const ConnectSiteInput& input)
{
    const std::string site_url = TRY(normalize_site_url(input.site_url));
    const std::string local_root(trim_unicode_whitespace(input.local_root));
    if (local_root.empty())
        return fail("Choose a local sync folder first.");
    const std::string username(trim_unicode_whitespace(input.username));

    // The plugin is asked before anything is written, so a wrong address or
    // rejected credentials leave nothing behind.
    const PluginClient plugin(state.http());
    const PluginStatus status = TRY(plugin.get_status(site_url));
    TRY(plugin.list_media_page(site_url, username, input.application_password, 1, 1, RemoteStatus::active));

    TRY(create_folder(local_root));
    TRY(create_folder(std::filesystem::path(local_root) / "Trash"));

    const std::string now = now_timestamp();
    Site site{
        .id = new_uuid(),
        .name = status.site_name,
        .url = site_url,
        .local_root = local_root,
        .username = username,
        .site_icon_url = normalize_optional_text(status.site_icon_url),
        .created_at = now,
        .updated_at = now,
    };

    TRY(state.credentials().store_password(site.id, site.username, input.application_password));

    auto store = TRY(state.store.lock());
    TRY(store->save_site(site));
    TRY(store->record_event(site.id, std::nullopt, EventType::site_connected, EventStatus::success,
                            "WordPress site connected", now));
    return site;
}

Result<std::vector<Site>> refresh_site_icons(Context& state)
{
    const std::vector<Site> sites = TRY([&]() -> Result<std::vector<Site>> {
        auto store = TRY(state.store.lock());
        return store->list_sites();
    }());

    const PluginClient plugin(state.http());
    for (const Site& site : sites) {
        auto status = plugin.get_status(site.url);
        if (!status)
            continue;
        const std::optional<std::string> icon = normalize_optional_text(status->site_icon_url);
        if (icon == site.site_icon_url)
            continue;

        auto store = TRY(state.store.lock());
        // Write over the row as it is now, and only if it still exists: the
        // site may have been removed or changed while the plugin answered.
        std::vector<Site> current = TRY(store->list_sites());
        const auto it = std::ranges::find(current, site.id, &Site::id);
        if (it == current.end())
            continue;
        Site updated = *it;
        updated.site_icon_url = icon;
        updated.updated_at = now_timestamp();
        TRY(store->save_site(updated));
    }

    auto store = TRY(state.store.lock());
    return store->list_sites();
}

Done remove_site(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    const Site site = TRY(store->get_site(site_id));
    TRY(state.credentials().delete_password(site.id, site.username));
    return store->delete_site(site.id);
}

} // namespace orbisle
