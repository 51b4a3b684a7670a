#include "wp/credential_store.hpp"

#include "context/context.hpp"

namespace orbisle {

std::string credential_account(std::string_view site_id, std::string_view username)
{
    std::string account(site_id);
    account += ':';
    account += username;
    return account;
}

Result<SiteAccess> load_site_access(AppState& state, std::string_view site_id)
{
    Site site;
    {
        auto store = TRY(state.store.lock());
        site = TRY(store->get_site(site_id));
    }
    std::string password = TRY(state.credentials().load_password(site.id, site.username));
    return SiteAccess{std::move(site), std::move(password)};
}

Result<ItemAccess> load_item_access(AppState& state, std::string_view site_id, std::string_view media_item_id)
{
    Site site;
    MediaItem item;
    {
        auto store = TRY(state.store.lock());
        site = TRY(store->get_site(site_id));
        item = TRY(store->get_item(site.id, media_item_id));
    }
    std::string password = TRY(state.credentials().load_password(site.id, site.username));
    return ItemAccess{std::move(site), std::move(item), std::move(password)};
}

} // namespace orbisle
