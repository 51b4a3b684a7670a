// A refresh takes a listing page it has already taken in, byte for byte,
// without merging it again only while nothing it depends on moved: the
// rows (any write to the store), the local copies (one look each), or the
// ids that the unlisted-attachment rule needs.

#include "sync/remote.hpp"

#include "sync/downloads.hpp"
#include "support/site_fixture.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <thread>

namespace orbisle::testing {
namespace {

class RefreshPagesTest : public SiteTest {
public:
    // Five attachments on three pages of two (a site with a cap of its
    // own), one of them in the WordPress trash with its copy in the trash
    // mirror, one never downloaded; then two refreshes, the second over the
    // pages the first kept.
    void SetUp() override
    {
        wp.set_max_per_page(2);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
            ids[name] = wp.add_media({.filename = name, .bytes = std::string("bytes of ") + name});
        refresh();
        for (const char* name : {"a.jpg", "b.jpg", "d.jpg", "e.jpg"})
            ASSERT_TRUE(download_item(*state, *item_of(ids[name])));
        auto trashed = *wp.media(ids["b.jpg"]);
        trashed.status = "trash";
        wp.add_media(trashed);
        refresh();
        // Hashes taken in the same tick as a file's last change are read
        // again, and such a page is not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        refresh();
        refresh();
        ASSERT_EQ(held_pages(), 3u); // two of the library, one of the trash
        ASSERT_EQ(item_of(ids["a.jpg"])->sync_status, SyncStatus::synced);
        ASSERT_EQ(item_of(ids["b.jpg"])->sync_status, SyncStatus::trashed);
        ASSERT_EQ(item_of(ids["c.jpg"])->sync_status, SyncStatus::pending_download);
    }

    std::vector<MediaItem> refresh()
    {
        auto result = refresh_remote_media(*state, site.id);
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : std::vector<MediaItem>{};
    }

    std::size_t held_pages()
    {
        auto held = state->listing_pages.take(site.id);
        if (!held)
            return 0;
        const std::size_t count = held->pages.size();
        state->listing_pages.keep(site.id, std::move(*held));
        return count;
    }

    MediaItem item(const char* name) { return *item_of(ids[name]); }
    fs::path path(const char* name) { return *item(name).local_path; }

    std::map<std::string, std::int64_t> ids;
};

struct LocalChange {
    std::string name;
    std::function<void(RefreshPagesTest&)> change;
    std::function<void(RefreshPagesTest&)> check;

    friend void PrintTo(const LocalChange& test, std::ostream* out) { *out << test.name; }
};

class RefreshPagesChangeTest : public RefreshPagesTest, public ::testing::WithParamInterface<LocalChange> {};

TEST_P(RefreshPagesChangeTest, AChangeOnAnUnchangedPageIsStillTakenIn)
{
    GetParam().change(*this);
    refresh();
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RefreshPagesChangeTest,
    ::testing::Values(
        // Any command's write: the row is merged again from the site's word.
        LocalChange{"row_written_by_another_command",
                    [](RefreshPagesTest& t) {
                        auto row = t.item("a.jpg");
                        row.sync_status = SyncStatus::error;
                        row.remote_hash = hash_bytes("something else");
                        row.caption = "edited here";
                        t.save(row);
                    },
                    [](RefreshPagesTest& t) {
                        const auto row = t.item("a.jpg");
                        EXPECT_EQ(row.sync_status, SyncStatus::synced);
                        EXPECT_EQ(row.remote_hash, hash_bytes("bytes of a.jpg"));
                        EXPECT_EQ(row.caption, "");
                    }},
        LocalChange{"row_written_while_the_refresh_ran",
                    [](RefreshPagesTest& t) {
                        // After the first page was taken as it was, before the
                        // last is read: the next refresh merges the row again.
                        t.wp.after_listing_page("active", 2, [&t] {
                            auto row = t.item("a.jpg");
                            row.sync_status = SyncStatus::error;
                            t.save(row);
                        });
                        t.refresh();
                    },
                    [](RefreshPagesTest& t) { EXPECT_EQ(t.item("a.jpg").sync_status, SyncStatus::synced); }},
        LocalChange{"copy_edited",
                    [](RefreshPagesTest& t) { write_file(t.path("a.jpg"), "edited here"); },
                    [](RefreshPagesTest& t) {
                        const auto row = t.item("a.jpg");
                        EXPECT_EQ(row.local_hash, hash_bytes("edited here"));
                        EXPECT_EQ(row.sync_status, SyncStatus::pending_replace);
                    }},
        LocalChange{"copy_removed",
                    [](RefreshPagesTest& t) { fs::remove(t.path("d.jpg")); },
                    [](RefreshPagesTest& t) {
                        const auto row = t.item("d.jpg");
                        EXPECT_FALSE(row.local_modified_at);
                        EXPECT_EQ(row.sync_status, SyncStatus::pending_download);
                    }},
        LocalChange{"copy_put_where_none_was",
                    [](RefreshPagesTest& t) { write_file(t.path("c.jpg"), "bytes of c.jpg"); },
                    [](RefreshPagesTest& t) {
                        const auto row = t.item("c.jpg");
                        EXPECT_EQ(row.local_hash, hash_bytes("bytes of c.jpg"));
                        EXPECT_EQ(row.sync_status, SyncStatus::synced);
                    }},
        LocalChange{"trash_mirror_copy_removed",
                    [](RefreshPagesTest& t) { fs::remove(t.path("b.jpg")); },
                    [](RefreshPagesTest& t) { EXPECT_FALSE(t.item("b.jpg").local_modified_at); }}),
    [](const auto& info) { return info.param.name; });

// The pages not merged still name their attachments: an attachment counts
// as deleted only when two complete listings missed it, and only that one.
TEST_F(RefreshPagesTest, UnchangedPagesStillShowTheirAttachmentsToTheUnlistedRule)
{
    const auto e = item("e.jpg");
    wp.remove_media(ids["e.jpg"]);
    refresh();
    ASSERT_TRUE(item_of(ids["e.jpg"])); // one miss is not yet a deletion
    refresh();
    ASSERT_GT(held_pages(), 0u);
    refresh();
    refresh();

    EXPECT_FALSE(item_of(ids["e.jpg"]));
    const auto kept = item_named("e.jpg");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sync_status, SyncStatus::deleted_on_remote);
    EXPECT_EQ(kept->id, e.id);
    for (const char* name : {"a.jpg", "d.jpg"})
        EXPECT_EQ(item(name).sync_status, SyncStatus::synced) << name;
    EXPECT_EQ(item("b.jpg").sync_status, SyncStatus::trashed);
    EXPECT_EQ(item("c.jpg").sync_status, SyncStatus::pending_download);
    EXPECT_EQ(items().size(), 5u);
}

} // namespace
} // namespace orbisle::testing
