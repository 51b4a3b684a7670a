// The commands that act on single media items or push local changes:
// uploads, replacement, trash, restore, permanent delete, metadata and
// accepted differences.

#include "app/commands.hpp"
#include "sync/metadata.hpp"
#include "sync/replace.hpp"
#include "sync/trash.hpp"
#include "sync/uploads.hpp"

#include <filesystem>
#include <string>

namespace orbisle {

namespace {

template <typename T>
Result<Json> answer(Result<T> result)
{
    return to_json(TRY(std::move(result)));
}

// For calls that have nothing to return but success: TRY passes an error on, and otherwise the
// caller gets JSON null as the answer.
Result<Json> answer_null(Done result)
{
    TRY(std::move(result));
    return Json(nullptr);
}

// A command on one item: siteId and mediaItemId, then the body.
template <typename Body>
void add_item_command(CommandRegistry& registry, std::string name, Lane lane, Body body)
{
    // This lambda runs once per call, so body is copied into every CommandBody rather than moved;
    // a second call could otherwise find it emptied. The lambdas are not mutable, so body must be
    // callable as const.
    registry.add({std::move(name), lane, [body](const CommandArgs& args) -> Result<CommandBody> {
                      // siteId is read first, so a call that lacks both ids is told about siteId
                      // alone.
                      auto site_id = TRY(args.text("siteId"));
                      auto item_id = TRY(args.text("mediaItemId"));
                      return CommandBody(
                          [body, site_id, item_id](Context& state) { return body(state, site_id, item_id); });
                  }});
}

} // namespace

// The helper reads exactly siteId and mediaItemId. The three commands that take other arguments,
// upload_pending, replace_remote and update_metadata, therefore register directly and spell out
// both steps.
void register_sync_actions_commands(CommandRegistry& registry)
{
    add_item_command(registry, "upload_media", Lane::Pool, [](Context& state, const auto& site, const auto& item) {
        return answer(upload_media(state, site, item));
    });

    registry.add({"upload_pending", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      return CommandBody(
                          [site_id](Context& state) { return answer(upload_pending(state, site_id)); });
                  }});

    registry.add({"replace_remote", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      auto item_id = TRY(args.text("mediaItemId"));
                      auto path = TRY(args.text("replacementPath"));
                      // An error while reading the flag ends the call in TRY, while a flag that is
                      // left out becomes false. Conversion is thus allowed only on an explicit
                      // true: no flag gives NotAllowed, true gives Allowed.
                      auto allow = TRY(args.optional_boolean("allowConversion")).value_or(false);
                      auto conversion = allow ? Conversion::Allowed : Conversion::NotAllowed;
                      return CommandBody([site_id, item_id, path, conversion](Context& state) {
                          return answer(replace_remote(state, site_id, item_id, std::filesystem::path(path),
                                                       conversion));
                      });
                  }});

    registry.add({"update_metadata", Lane::Pool, [](const CommandArgs& args) -> Result<CommandBody> {
                      auto site_id = TRY(args.text("siteId"));
                      auto item_id = TRY(args.text("mediaItemId"));
                      // The metadata is read here and not in the body, so input that is refused
                      // gets its answer without taking a lane or reaching update_metadata.
                      auto metadata = TRY(args.metadata_input("metadata"));
                      return CommandBody([site_id, item_id, metadata](Context& state) {
                          return answer(update_metadata(state, site_id, item_id, metadata));
                      });
                  }});

    // On the serial lane this command, its counterpart below and delete_local_copy run one at a
    // time, though pool commands can run beside them.
    add_item_command(registry, "ignore_media_difference", Lane::Serial,
                     [](Context& state, const auto& site, const auto& item) {
                         return answer(ignore_media_difference(state, site, item));
                     });
    add_item_command(registry, "unignore_media_difference", Lane::Serial,
                     [](Context& state, const auto& site, const auto& item) {
                         return answer(unignore_media_difference(state, site, item));
                     });
    add_item_command(registry, "delete_remote", Lane::Pool, [](Context& state, const auto& site, const auto& item) {
        return answer(delete_remote(state, site, item));
    });
    add_item_command(registry, "restore_remote", Lane::Pool, [](Context& state, const auto& site, const auto& item) {
        return answer(restore_remote(state, site, item));
    });
    // A Done result carries no value, so success is answered with null here and for
    // delete_local_copy, unlike delete_remote and restore_remote, whose results go through
    // to_json.
    add_item_command(registry, "delete_permanently_remote", Lane::Pool,
                     [](Context& state, const auto& site, const auto& item) {
                         return answer_null(delete_permanently_remote(state, site, item));
                     });
    add_item_command(registry, "delete_local_copy", Lane::Serial,
                     [](Context& state, const auto& site, const auto& item) {
                         return answer_null(delete_local_copy(state, site, item));
                     });
}

} // namespace orbisle
