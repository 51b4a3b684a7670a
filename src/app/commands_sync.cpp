// The commands that bring WordPress and the sync folder into the store:
// the remote refresh, the local scan, the import and the downloads.

#include "context/context.hpp"
#include "app/commands.hpp"
#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"

namespace orbisle {

namespace {

// An error returns early through TRY and stays an error; only a value reaches to_json. This gives
// the differently typed results below one shape, Result<Json>.
template <typename T>
Result<Json> answer(Result<T> result)
{
    return to_json(TRY(std::move(result)));
}

} // namespace

// Each entry works in two steps. The outer lambda reads the arguments while the call is being
// dispatched, and the CommandBody it returns does the work later on a lane's thread, so a failed
// argument is answered before anything is queued.
void register_sync_engine_commands(CommandRegistry& registry)
{
    registry.add({"refresh_remote_media", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      // The id is captured by value because args is gone by the time a lane thread
                      // runs the body.
                      return CommandBody([site_id](Context& state) {
                          return answer(refresh_remote_media(state, site_id));
                      });
                  }});

    // The serial lane has one thread, so two scans never run at the same moment, even for
    // different sites.
    registry.add({"scan_local_folder", Lane::Serial, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      return CommandBody(
                          [site_id](Context& state) { return answer(scan_local_folder(state, site_id)); });
                  }});

    registry.add({"import_files", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      // Both reads come before the body exists, so a list that cannot be read
                      // means no file is imported.
                      auto paths = TRY(args.text_array("paths"));
                      return CommandBody([site_id, paths](Context& state) {
                          return answer(import_files(state, site_id, paths));
                      });
                  }});

    registry.add({"download_media", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      auto media_item_id = TRY(args.text("mediaItemId"));
                      return CommandBody([site_id, media_item_id](Context& state) {
                          return answer(download_media(state, site_id, media_item_id));
                      });
                  }});

    registry.add({"download_pending", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      return CommandBody(
                          [site_id](Context& state) { return answer(download_pending(state, site_id)); });
                  }});
}

} // namespace orbisle
