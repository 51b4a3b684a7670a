#include "sync/remote_probe.hpp"

#include "sync/remote.hpp"
#include "wp/plugin_client.hpp"

namespace orbisle {

Json to_json(const RemoteProbe& probe)
{
    return JsonObjectBuilder(1).add("changed", probe.changed).take();
}

Result<RemoteProbe> probe_remote_media(Context& state, std::string_view site_id)
{
    auto access = TRY(load_site_access(state, site_id));
    const Site& site = access.site;
    // Nothing to compare with (no complete listing since start): a look
    // could not tell, so it costs no request.
    const auto heads = state.listing_pages.heads(site.id);
    if (!heads)
        return RemoteProbe{true};
    PluginClient client = state.plugin();
    for (RemoteStatus status : all_words<RemoteStatus>()) {
        const auto known = heads->find(status);
        if (known == heads->end())
            return RemoteProbe{true};
        const std::string body =
            TRY(client.fetch_media_page(site.url, site.username, access.password, 1, refresh_page_size, status));
        // The page's bytes hold its entries and the list's total: an
        // attachment added, trashed, restored or deleted anywhere in the
        // list moves the total, an edit of one of the newest its entry.
        if (listing_page_digest(body) != known->second)
            return RemoteProbe{true};
    }
    return RemoteProbe{false};
}

} // namespace orbisle
