// The commands that only read or write the store (the listings and the
// site settings) and the site connection commands.

#include "context/context.hpp"
#include "app/commands.hpp"
#include "sync/site_connection.hpp"

namespace orbisle {

namespace {

// The lambda is called on the spot so that the store guard dies with it: the lock covers only the
// read, and the JSON is built after other commands can have the store again.
Result<Json> list_sites(Context& state)
{
    // TRY returns from the function around it, here the lambda, so a failed lock lands in the
    // local result and is passed up by the TRY below.
    auto sites = [&]() -> Result<std::vector<Site>> {
        auto store = TRY(state.store.lock());
        return store->list_sites();
    }();
    // TRY copies out of a named Result, so std::move is what lets the whole vector be moved out
    // rather than duplicated.
    return to_json(TRY(std::move(sites)));
}

Result<Json> list_media(Context& state, const std::string& site_id)
{
    auto items = [&]() -> Result<std::vector<MediaItem>> {
        auto store = TRY(state.store.lock());
        return store->list_items(site_id);
    }();
    return to_json(TRY(std::move(items)));
}

Result<Json> read_site_settings(Context& state, const std::string& site_id)
{
    // Unlike in the listings, the guard lives to the end of the function, so reading and
    // conversion both happen under the lock.
    auto store = TRY(state.store.lock());
    return to_json(TRY(get_site_settings(*store, site_id)));
}

Result<Json> write_site_settings(Context& state, const std::string& site_id, const SiteSettingsInput& input)
{
    // Invalid values never take the lock.
    TRY(validate_site_settings_input(input));
    // The guard is held across the update and the conversion of its result, so no other holder of
    // the lock can change the settings in between.
    auto store = TRY(state.store.lock());
    return to_json(TRY(update_site_settings(*store, site_id, input)));
}

Result<Json> read_events(Context& state, const EventQuery& query)
{
    auto page = [&]() -> Result<EventPage> {
        auto store = TRY(state.store.lock());
        return store->list_events(query);
    }();
    return to_json(TRY(std::move(page)));
}

} // namespace

// Each entry pairs a name and a lane with a factory. The factory reads the arguments and returns
// the body that does the work once it is given a Context, so a bad argument fails before there is
// a body to run.
void register_store_commands(CommandRegistry& registry)
{
    registry.add({"list_sites", Lane::Serial, [](const CommandArgs&) -> Result<CommandBody> {
                      return CommandBody(list_sites);
                  }});

    registry.add({"list_media", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      // Captured by value, because the body runs after the factory has returned
                      // and its locals are gone.
                      return CommandBody([site_id](Context& state) { return list_media(state, site_id); });
                  }});

    registry.add({"get_site_settings", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      return CommandBody(
                          [site_id](Context& state) { return read_site_settings(state, site_id); });
                  }});

    registry.add({"update_site_settings", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      auto input = TRY(args.site_settings_input("input"));
                      return CommandBody([site_id, input](Context& state) {
                          return write_site_settings(state, site_id, input);
                      });
                  }});

    // The fields are read in this order and the first bad one ends the factory, so its error is
    // the one reported.
    registry.add({"list_events", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
                      EventQuery query;
                      query.site_id = TRY(args.text("siteId"));
                      query.page = TRY(args.optional_u32("page"));
                      query.per_page = TRY(args.optional_u32("perPage"));
                      query.query = TRY(args.optional_text("query"));
                      query.source = TRY(args.optional_text("source"));
                      query.action = TRY(args.optional_text("action"));
                      return CommandBody([query](Context& state) { return read_events(state, query); });
                  }});
}

// These bodies take no store lock themselves; they pass the whole Context on to the connection
// functions. Holding a guard around such a call would deadlock if the callee locked the store, as
// the mutex is not recursive.
void register_connection_commands(CommandRegistry& registry)
{
    registry.add({"connect_site", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto input = TRY(args.connect_site_input("input"));
                      return CommandBody([input](Context& state) -> Result<Json> {
                          return to_json(TRY(connect_site(state, input)));
                      });
                  }});

    registry.add({"remove_site", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      return CommandBody([site_id](Context& state) -> Result<Json> {
                          TRY(remove_site(state, site_id));
                          // Removal yields no value, so success is answered with JSON null.
                          return Json(nullptr);
                      });
                  }});

    registry.add({"refresh_site_icons", Lane::Pool, [](const CommandArgs&) -> Result<CommandBody> {
                      return CommandBody([](Context& state) -> Result<Json> {
                          return to_json(TRY(refresh_site_icons(state)));
                      });
                  }});
}

} // namespace orbisle
