// Every command of the interface in one table: its name, its lane, how its
// arguments are read, and the engine function that runs it, which carries
// the command's name (src/sync). Adding a command is one line here, one
// function in the engine and one entry in the page's command map
// (ui/lib/types.ts); a test compares the two lists.

#include "app/commands.hpp"
#include "sync/downloads.hpp"
#include "sync/listings.hpp"
#include "sync/local_scan.hpp"
#include "sync/metadata.hpp"
#include "sync/remote.hpp"
#include "sync/remote_probe.hpp"
#include "sync/replace.hpp"
#include "sync/site_connection.hpp"
#include "sync/trash.hpp"
#include "sync/uploads.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orbisle {

namespace {

// Records whose JSON text is written straight from them.
template <typename T>
concept WrittenAsText = requires(std::string& out, const T& records) { append_json(out, records); };

// The answer of a body: null for one that returns nothing, records written
// as text when they are sent, anything else as its JSON value.
Result<CommandAnswer> answer(Done result)
{
    TRY(std::move(result));
    return CommandAnswer(Json(nullptr));
}

template <typename T>
Result<CommandAnswer> answer(Result<T> result)
{
    if constexpr (WrittenAsText<T>)
        return CommandAnswer::written(TRY(std::move(result)));
    else
        return CommandAnswer(to_json(TRY(std::move(result))));
}

// A body keeps its decoded arguments; a text it reads as a view is kept as
// a string.
template <typename P>
struct owned {
    using type = std::remove_cvref_t<P>;
};
template <>
struct owned<std::string_view> {
    using type = std::string;
};
template <typename P>
using owned_t = typename owned<std::remove_cvref_t<P>>::type;

// Binds the decoded arguments to the engine function.
template <typename R, typename... P>
CommandBody bind_body(R (*body)(Context&, P...), owned_t<P>... args)
{
    return [body, ... args = std::move(args)](Context& context) { return answer(body(context, args...)); };
}

using Decoder = std::function<Result<CommandBody>(const CommandArgs&)>;

// The decoders of the common argument shapes: none, a site, an item.
template <typename R>
Decoder no_args(R (*body)(Context&))
{
    return [body](const CommandArgs&) -> Result<CommandBody> { return bind_body(body); };
}

template <typename R>
Decoder site_args(R (*body)(Context&, std::string_view))
{
    return [body](const CommandArgs& args) -> Result<CommandBody> {
        auto site_id = TRY(args.text("siteId"));
        return bind_body(body, std::move(site_id));
    };
}

// A command that answers the site's list: the site, and the list version
// the caller holds, if any.
template <typename R>
Decoder list_args(R (*body)(Context&, std::string_view, const std::optional<std::string>&))
{
    return [body](const CommandArgs& args) -> Result<CommandBody> {
        auto site_id = TRY(args.text("siteId"));
        auto since_version = TRY(args.optional_text("sinceVersion"));
        return bind_body(body, std::move(site_id), std::move(since_version));
    };
}

template <typename R>
Decoder item_args(R (*body)(Context&, std::string_view, std::string_view))
{
    return [body](const CommandArgs& args) -> Result<CommandBody> {
        auto site_id = TRY(args.text("siteId"));
        auto media_item_id = TRY(args.text("mediaItemId"));
        return bind_body(body, std::move(site_id), std::move(media_item_id));
    };
}

} // namespace

CommandRegistry default_commands()
{
    CommandRegistry registry;
    const auto add = [&registry](std::string name, Lane lane, Decoder decode) {
        registry.add({std::move(name), lane, std::move(decode)});
    };
    // Commands that change a site's files or item rows, one at a time per site.
    const auto change = [&registry](std::string name, Lane lane, Decoder decode) {
        registry.add({std::move(name), lane, std::move(decode), true});
    };

    // Sites and their settings.
    add("connect_site", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
        auto input = TRY(args.connect_site_input("input"));
        return bind_body(connect_site, std::move(input));
    });
    add("list_sites", Lane::Serial, no_args(list_sites));
    change("remove_site", Lane::Serial, site_args(remove_site));
    add("refresh_site_icons", Lane::Pool, no_args(refresh_site_icons));
    add("get_site_settings", Lane::Serial, site_args(get_site_settings));
    add("update_site_settings", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
        auto site_id = TRY(args.text("siteId"));
        auto input = TRY(args.site_settings_input("input"));
        return bind_body(update_site_settings, std::move(site_id), std::move(input));
    });

    // Listings.
    add("list_media", Lane::Serial, list_args(list_media));
    add("list_events", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
        EventQuery query;
        query.site_id = TRY(args.text("siteId"));
        query.page = TRY(args.optional_u32("page"));
        query.per_page = TRY(args.optional_u32("perPage"));
        query.query = TRY(args.optional_text("query"));
        query.source = TRY(args.optional_text("source"));
        query.action = TRY(args.optional_text("action"));
        return bind_body(list_events, std::move(query));
    });

    // Bringing WordPress and the sync folder into the store.
    change("refresh_remote_media", Lane::Pool, list_args(refresh_remote_media));
    add("probe_remote_media", Lane::Pool, site_args(probe_remote_media));
    change("scan_local_folder", Lane::Serial, list_args(scan_local_folder));
    change("import_files", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
        auto site_id = TRY(args.text("siteId"));
        auto paths = TRY(args.text_array("paths"));
        return bind_body(import_files, std::move(site_id), std::move(paths));
    });
    change("download_media", Lane::Pool, item_args(download_media));
    change("download_pending", Lane::Pool, list_args(download_pending));

    // Sending local changes to WordPress.
    change("upload_media", Lane::Pool, item_args(upload_media));
    change("upload_pending", Lane::Pool, list_args(upload_pending));
    change("replace_remote", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
        auto site_id = TRY(args.text("siteId"));
        auto media_item_id = TRY(args.text("mediaItemId"));
        auto path = TRY(args.text("replacementPath"));
        auto allow = TRY(args.optional_boolean("allowConversion")).value_or(false);
        return bind_body(replace_remote, std::move(site_id), std::move(media_item_id), std::filesystem::path(path),
                    allow ? Conversion::Allowed : Conversion::NotAllowed);
    });
    change("update_metadata", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
        auto site_id = TRY(args.text("siteId"));
        auto media_item_id = TRY(args.text("mediaItemId"));
        auto metadata = TRY(args.metadata_input("metadata"));
        return bind_body(update_metadata, std::move(site_id), std::move(media_item_id), std::move(metadata));
    });

    // Accepted differences.
    change("ignore_media_difference", Lane::Serial, item_args(ignore_media_difference));
    change("unignore_media_difference", Lane::Serial, item_args(unignore_media_difference));

    // Trash, restore and deletions.
    change("delete_remote", Lane::Pool, item_args(delete_remote));
    change("restore_remote", Lane::Pool, item_args(restore_remote));
    change("delete_permanently_remote", Lane::Pool, item_args(delete_permanently_remote));
    change("delete_local_copy", Lane::Serial, item_args(delete_local_copy));

    return registry;
}

} // namespace orbisle
