/*
 * Checks the sync commands from two sides: called directly as functions while the sync folder is
 * gone, and called by name with JSON arguments through the fixture. In both, a refused command
 * must send nothing to the plugin.
 */
#include "sync/metadata.hpp"
#include "sync/replace.hpp"
#include "sync/trash.hpp"
#include "sync/uploads.hpp"

#include "support/site_fixture.hpp"

#include <functional>

namespace orbisle::testing {
namespace {

using CommandsTest = SiteTest;

TEST_F(CommandsTest, AMissingSyncFolderStopsEveryCommandThatTouchesIt)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::trashed, "pixels");
    fs::remove_all(root);
    const std::string missing =
        "The sync folder " + site.local_root + " is missing. Reconnect the drive or choose the folder again.";

    using Call = std::function<Done()>;
    // The commands return different value types. Dropping the value and passing on the error lets
    // one table hold them all.
    auto ignore_value = [](auto result) -> Done {
        if (!result)
            return std::unexpected(result.error());
        return {};
    };
    const std::pair<std::string, Call> calls[] = {
        {"upload_media", [&] { return ignore_value(upload_media(*state, site.id, item.id)); }},
        {"upload_pending", [&] { return ignore_value(upload_pending(*state, site.id)); }},
        {"replace_remote",
         [&] {
             return ignore_value(replace_remote(*state, site.id, item.id, dir / "new.jpg",
                                                Conversion::Allowed));
         }},
        {"update_metadata",
         [&] { return ignore_value(update_metadata(*state, site.id, item.id, MetadataInput{"a", "b", "c"})); }},
        {"delete_remote", [&] { return ignore_value(delete_remote(*state, site.id, item.id)); }},
        {"restore_remote", [&] { return ignore_value(restore_remote(*state, site.id, item.id)); }},
        {"delete_permanently_remote", [&] { return delete_permanently_remote(*state, site.id, item.id); }},
        {"delete_local_copy", [&] { return delete_local_copy(*state, site.id, item.id); }},
    };
    for (const auto& [name, call] : calls) {
        auto result = call();
        // Stops the test here on an unexpected success, since the next line reads an error that
        // would not exist.
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message, missing) << name;
    }
    // No command may bring the folder back as a side effect, because an empty new folder would
    // look as if the user had deleted every file.
    EXPECT_FALSE(on_disk(root));
    EXPECT_TRUE(api_requests().empty());
    EXPECT_EQ(*stored(item.id), item);
}

TEST_F(CommandsTest, CommandsDecodeTheirArgumentsAndAnswerRecordsOrNull)
{
    auto item = local_only(root / "photo.jpg", "pixels");
    Json ids{{"siteId", site.id}, {"mediaItemId", item.id}};

    auto accepted = call("ignore_media_difference", ids);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ((*accepted)["sync_status"], "ignored");
    EXPECT_EQ((*accepted)["ignored_remote_hash"], nullptr);

    // Wrong or missing arguments are rejected before the body runs.
    EXPECT_FALSE(call("replace_remote", ids));
    auto bad_flag = ids;
    // The path is now filled in, so the text given where a flag belongs is what is left to refuse.
    bad_flag["replacementPath"] = "/x.png";
    bad_flag["allowConversion"] = "yes";
    EXPECT_FALSE(call("replace_remote", bad_flag));
    EXPECT_FALSE(call("update_metadata", ids));
    EXPECT_FALSE(call("delete_local_copy", Json{{"siteId", site.id}, {"mediaItemId", 5}}));
    EXPECT_TRUE(api_requests().empty());

    // Read again because the ignore call changed the stored record; saving the older copy would
    // undo those fields.
    item = *stored(item.id);
    item.sync_status = SyncStatus::deleted_on_remote;
    save(item);
    auto deleted = call("delete_local_copy", ids);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_TRUE(deleted->is_null());
    EXPECT_FALSE(on_disk(root / "photo.jpg"));
}

} // namespace
} // namespace orbisle::testing
