#include "sync/rules.hpp"

#include "core/vocabulary.hpp"

#include <gtest/gtest.h>

namespace orbisle {
namespace {

const Hash none = std::nullopt;
const Hash a = "sha256:aa";
const Hash b = "sha256:bb";
const Hash c = "sha256:cc";

struct DeriveCase {
    const char* name;
    bool exists;
    Hash local, remote, base;
    std::string_view expected;
};

TEST(DeriveStatus, FirstMatchingLineWins)
{
    const DeriveCase cases[] = {
        {"missing file beats equal hashes", false, a, a, a, sync_status::pending_download},
        {"missing file without hashes", false, none, none, none, sync_status::pending_download},
        {"equal hashes without base", true, a, a, none, sync_status::synced},
        {"equal hashes beat a different base", true, a, a, b, sync_status::synced},
        {"no local hash, remote at base", true, none, b, b, sync_status::pending_replace},
        {"no local hash, remote moved", true, none, c, b, sync_status::conflict},
        {"no local hash, no remote", true, none, none, b, sync_status::conflict},
        {"local at base, remote moved", true, b, c, b, sync_status::pending_download},
        {"local at base, remote absent", true, b, none, b, sync_status::pending_download},
        {"local changed, remote at base", true, a, b, b, sync_status::pending_replace},
        {"both changed", true, a, c, b, sync_status::conflict},
        {"local changed, remote absent", true, a, none, b, sync_status::conflict},
        {"no base, no remote hash", true, a, none, none, sync_status::synced},
        {"no base, different remote", true, a, b, none, sync_status::pending_replace},
        {"no hashes at all", true, none, none, none, sync_status::synced},
    };
    for (const auto& test : cases)
        EXPECT_EQ(derive_status(test.exists, test.local, test.remote, test.base), test.expected) << test.name;
}

struct ScanCase {
    const char* name;
    bool stored;
    std::string_view status;
    bool linked;
    Hash remote, base;
    std::string local;
    std::string_view expected;
};

TEST(ScanStatus, FirstMatchingLineWins)
{
    const ScanCase cases[] = {
        {"no stored item", false, "", false, none, none, "sha256:aa", sync_status::pending_upload},
        {"deleted in WordPress stays", true, sync_status::deleted_on_remote, false, a, a, "sha256:cc",
         sync_status::deleted_on_remote},
        {"local-only item", true, sync_status::synced, false, a, a, "sha256:aa", sync_status::pending_upload},
        {"remote equals local", true, sync_status::pending_download, true, a, b, "sha256:aa", sync_status::synced},
        {"trashed is derived again", true, sync_status::trashed, true, a, a, "sha256:aa", sync_status::synced},
        {"no base", true, sync_status::synced, true, b, none, "sha256:aa", sync_status::conflict},
        {"remote at base", true, sync_status::synced, true, b, b, "sha256:aa", sync_status::pending_replace},
        // WordPress moved on: never pushed back over it.
        {"local at base, remote moved", true, sync_status::synced, true, c, b, "sha256:bb",
         sync_status::pending_download},
        {"both changed", true, sync_status::synced, true, c, b, "sha256:aa", sync_status::conflict},
        {"no remote hash, local changed", true, sync_status::synced, true, none, b, "sha256:aa",
         sync_status::conflict},
    };
    for (const auto& test : cases) {
        MediaItem item;
        item.sync_status = std::string(test.status);
        if (test.linked)
            item.wp_attachment_id = 7;
        item.remote_hash = test.remote;
        item.file_hash = test.base;
        EXPECT_EQ(scan_status(test.stored ? &item : nullptr, test.local), test.expected) << test.name;
    }
}

TEST(MergeStatus, LinkedItemsWithoutBaseConflictInsteadOfPushing)
{
    MediaItem linked;
    linked.wp_attachment_id = 1;
    MediaItem local_only;
    struct Case {
        const char* name;
        const MediaItem* stored;
        Hash local, remote, base;
        std::string_view expected;
    } cases[] = {
        {"upload answer with another hash", &local_only, a, b, none, sync_status::pending_replace},
        {"new attachment", nullptr, a, b, none, sync_status::pending_replace},
        {"linked, never agreed", &linked, a, b, none, sync_status::conflict},
        {"linked, equal", &linked, a, a, none, sync_status::synced},
        {"linked, no hash from WordPress", &linked, a, none, none, sync_status::conflict},
        {"upload answer without a hash", &local_only, a, none, none, sync_status::synced},
        {"linked, local change", &linked, a, b, b, sync_status::pending_replace},
        {"linked, WordPress change", &linked, b, c, b, sync_status::pending_download},
    };
    for (const auto& test : cases)
        EXPECT_EQ(merge_status(test.stored, true, test.local, test.remote, test.base), test.expected) << test.name;
    EXPECT_EQ(merge_status(&linked, false, a, b, none), sync_status::pending_download);
}

MediaItem accepted(std::string_view accepted_status, Hash local, Hash remote)
{
    MediaItem item;
    item.sync_status = std::string(sync_status::ignored);
    item.ignored_status = std::string(accepted_status);
    item.ignored_local_hash = local;
    item.ignored_remote_hash = remote;
    item.ignored_at = "2026-01-01T00:00:00Z";
    return item;
}

TEST(KeepAcceptedDifference, KeepsOnlyWhileHashesStandStillAndStatusIsAcceptable)
{
    struct Case {
        const char* name;
        std::string_view derived;
        Hash local, remote;
        bool kept;
    };
    MediaItem stored = accepted(sync_status::pending_replace, a, b);
    const Case cases[] = {
        {"same hashes, same status", sync_status::pending_replace, a, b, true},
        {"same hashes, another acceptable status", sync_status::pending_download, a, b, true},
        {"pending_delete is acceptable", sync_status::pending_delete, a, b, true},
        {"deleted_on_remote is acceptable", sync_status::deleted_on_remote, a, b, true},
        {"pending_upload is acceptable", sync_status::pending_upload, a, b, true},
        {"local changed", sync_status::pending_replace, c, b, false},
        {"remote changed", sync_status::pending_replace, a, c, false},
        {"local gone", sync_status::pending_replace, none, b, false},
        {"synced ends it", sync_status::synced, a, b, false},
        {"trashed ends it", sync_status::trashed, a, b, false},
        {"conflict ends it", sync_status::conflict, a, b, false},
    };
    for (const auto& test : cases) {
        auto outcome = keep_accepted_difference(&stored, test.derived, test.local, test.remote, "NOW");
        if (test.kept) {
            EXPECT_EQ(outcome.sync_status, sync_status::ignored) << test.name;
            EXPECT_EQ(outcome.ignored_status, std::string(sync_status::pending_replace)) << test.name;
            EXPECT_EQ(outcome.ignored_local_hash, a) << test.name;
            EXPECT_EQ(outcome.ignored_remote_hash, b) << test.name;
            EXPECT_EQ(outcome.ignored_at, "2026-01-01T00:00:00Z") << test.name;
        } else {
            EXPECT_EQ(outcome.sync_status, test.derived) << test.name;
            EXPECT_FALSE(outcome.ignored_status || outcome.ignored_local_hash || outcome.ignored_remote_hash
                         || outcome.ignored_at)
                << test.name;
        }
    }
}

TEST(KeepAcceptedDifference, BothAbsentCountsAsEqualAndGapsAreFilled)
{
    MediaItem stored = accepted(sync_status::pending_upload, none, none);
    stored.ignored_status.reset();
    stored.ignored_at.reset();
    auto outcome = keep_accepted_difference(&stored, sync_status::pending_download, none, none, "NOW");
    EXPECT_EQ(outcome.sync_status, sync_status::ignored);
    EXPECT_EQ(outcome.ignored_status, std::string(sync_status::pending_download));
    EXPECT_EQ(outcome.ignored_at, "NOW");
}

TEST(KeepAcceptedDifference, NeedsAStoredIgnoredItem)
{
    EXPECT_EQ(keep_accepted_difference(nullptr, sync_status::pending_upload, a, none, "NOW").sync_status,
              sync_status::pending_upload);
    MediaItem stored = accepted(sync_status::pending_replace, a, b);
    stored.sync_status = std::string(sync_status::pending_replace);
    auto outcome = keep_accepted_difference(&stored, sync_status::pending_replace, a, b, "NOW");
    EXPECT_EQ(outcome.sync_status, sync_status::pending_replace);
    EXPECT_FALSE(outcome.ignored_status);
}

} // namespace
} // namespace orbisle
