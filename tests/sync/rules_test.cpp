/*
 * Pins down the rules that choose an item's sync status from the local, remote and base hashes,
 * without touching a disk, a server or a database. derive_status is given just the hashes and
 * whether the file exists; scan_status and merge_status also look at the stored item, so the same
 * hashes can end differently for an item linked to an attachment. keep_accepted_difference takes
 * an already derived status and decides whether a difference the user accepted still covers it.
 * The tables are read row by row, and several rows match more than one rule on purpose, to fix
 * which rule comes first.
 */
#include "sync/rules.hpp"

#include "core/vocabulary.hpp"

#include <gtest/gtest.h>

namespace orbisle {
namespace {

// An empty Hash means that side has no known content. The expectations turn on which hashes are
// equal or absent, so short made-up values are enough. In the rows about changes, b is the base, a
// a local edit and c a remote that moved on.
const Hash none = std::nullopt;
const Hash a = "sha256:aa";
const Hash b = "sha256:bb";
const Hash c = "sha256:cc";

// The rows are filled by position, and local, remote and base share one type, so swapping two of
// them still compiles and silently tests another case.
struct DeriveCase {
    const char* name;
    bool exists;
    Hash local, remote, base;
    SyncStatus expected;
};

// Order matters where rules overlap. With a, a, b both sides differ from the base, which alone
// would be a conflict, but equal hashes are tested first and give synced. A missing file comes
// earlier still: a, a, a gives pending_download.
TEST(DeriveStatus, FirstMatchingLineWins)
{
    const DeriveCase cases[] = {
        {"missing file beats equal hashes", false, a, a, a, SyncStatus::pending_download},
        {"missing file without hashes", false, none, none, none, SyncStatus::pending_download},
        {"equal hashes without base", true, a, a, none, SyncStatus::synced},
        {"equal hashes beat a different base", true, a, a, b, SyncStatus::synced},
        {"no local hash, remote at base", true, none, b, b, SyncStatus::pending_replace},
        {"no local hash, remote moved", true, none, c, b, SyncStatus::conflict},
        {"no local hash, no remote", true, none, none, b, SyncStatus::conflict},
        {"local at base, remote moved", true, b, c, b, SyncStatus::pending_download},
        {"local at base, remote absent", true, b, none, b, SyncStatus::pending_download},
        {"local changed, remote at base", true, a, b, b, SyncStatus::pending_replace},
        {"both changed", true, a, c, b, SyncStatus::conflict},
        {"local changed, remote absent", true, a, none, b, SyncStatus::conflict},
        {"no base, no remote hash", true, a, none, none, SyncStatus::synced},
        {"no base, different remote", true, a, b, none, SyncStatus::pending_replace},
        {"no hashes at all", true, none, none, none, SyncStatus::synced},
    };
    for (const auto& test : cases)
        EXPECT_EQ(derive_status(test.exists ? LocalFile::present : LocalFile::missing, test.local, test.remote,
                                test.base),
                  test.expected)
            << test.name;
}

// Here local is a plain string, not a Hash: a scan has a file in hand, so its hash is present.
struct ScanCase {
    const char* name;
    bool stored;
    SyncStatus status;
    bool linked;
    Hash remote, base;
    std::string local;
    SyncStatus expected;
    // Defaulted so that only the rows about a copy kept back from the trash have to name it.
    std::optional<std::string> conflict_state = std::nullopt;
};

// The link is looked at before the hashes: the unlinked row has aa on all sides and still gives
// pending_upload. A linked item with remote b, local aa and no base gives conflict, where
// derive_status answers pending_replace for the same hashes.
TEST(ScanStatus, FirstMatchingLineWins)
{
    const ScanCase cases[] = {
        {"no stored item", false, SyncStatus::synced, false, none, none, "sha256:aa", SyncStatus::pending_upload},
        {"deleted in WordPress stays", true, SyncStatus::deleted_on_remote, false, a, a, "sha256:cc",
         SyncStatus::deleted_on_remote},
        {"local-only item", true, SyncStatus::synced, false, a, a, "sha256:aa", SyncStatus::pending_upload},
        {"remote equals local", true, SyncStatus::pending_download, true, a, b, "sha256:aa", SyncStatus::synced},
        {"trashed is derived again", true, SyncStatus::trashed, true, a, a, "sha256:aa", SyncStatus::synced},
        {"no base", true, SyncStatus::synced, true, b, none, "sha256:aa", SyncStatus::conflict},
        {"remote at base", true, SyncStatus::synced, true, b, b, "sha256:aa", SyncStatus::pending_replace},
        // WordPress moved on: never pushed back over it.
        {"local at base, remote moved", true, SyncStatus::synced, true, c, b, "sha256:bb",
         SyncStatus::pending_download},
        {"both changed", true, SyncStatus::synced, true, c, b, "sha256:aa", SyncStatus::conflict},
        {"no remote hash, local changed", true, SyncStatus::synced, true, none, b, "sha256:aa",
         SyncStatus::conflict},
        // An edit kept back from the WordPress trash is not pushed into it,
        // nor taken for synced with a trashed attachment.
        {"kept from the trash, remote at base", true, SyncStatus::conflict, true, b, b, "sha256:aa",
         SyncStatus::conflict, "remote_trashed"},
        {"kept from the trash, back at the site's content", true, SyncStatus::conflict, true, a, b, "sha256:aa",
         SyncStatus::conflict, "remote_trashed"},
        {"an ordinary conflict is derived again", true, SyncStatus::conflict, true, b, b, "sha256:aa",
         SyncStatus::pending_replace},
    };
    for (const auto& test : cases) {
        MediaItem item;
        item.sync_status = test.status;
        // Having an id at all is what makes the item linked; its number plays no part in the
        // expectations.
        if (test.linked)
            item.wp_attachment_id = 7;
        item.remote_hash = test.remote;
        // The item's file_hash serves as the base, the content both sides last agreed on.
        item.file_hash = test.base;
        item.conflict_state = test.conflict_state;
        EXPECT_EQ(scan_status(test.stored ? &item : nullptr, test.local), test.expected) << test.name;
    }
}

// Without a base nobody can tell which side changed, so a linked item with a against b becomes a
// conflict. The same hashes give pending_replace when there is no stored item or it has no
// attachment id, as after an upload.
TEST(MergeStatus, LinkedItemsWithoutBaseConflictInsteadOfPushing)
{
    MediaItem linked;
    linked.wp_attachment_id = 1;
    MediaItem local_only;
    struct Case {
        const char* name;
        const MediaItem* stored;
        Hash local, remote, base;
        SyncStatus expected;
    } cases[] = {
        {"upload answer with another hash", &local_only, a, b, none, SyncStatus::pending_replace},
        {"new attachment", nullptr, a, b, none, SyncStatus::pending_replace},
        {"linked, never agreed", &linked, a, b, none, SyncStatus::conflict},
        {"linked, equal", &linked, a, a, none, SyncStatus::synced},
        {"linked, no hash from WordPress", &linked, a, none, none, SyncStatus::conflict},
        {"upload answer without a hash", &local_only, a, none, none, SyncStatus::synced},
        {"linked, local change", &linked, a, b, b, SyncStatus::pending_replace},
        {"linked, WordPress change", &linked, b, c, b, SyncStatus::pending_download},
    };
    for (const auto& test : cases)
        EXPECT_EQ(merge_status(test.stored, LocalFile::present, test.local, test.remote, test.base), test.expected)
            << test.name;
    // A missing file is decided before the missing base: a, b and no base is a conflict for this
    // linked item while its file is present.
    EXPECT_EQ(merge_status(&linked, LocalFile::missing, a, b, none), SyncStatus::pending_download);
}

// Builds an item whose difference was accepted at the given hashes. The fixed time differs from
// the "NOW" passed later, so a kept time can be told from a newly filled one.
MediaItem accepted(SyncStatus accepted_status, Hash local, Hash remote)
{
    MediaItem item;
    item.sync_status = SyncStatus::ignored;
    item.ignored_status = accepted_status;
    item.ignored_local_hash = local;
    item.ignored_remote_hash = remote;
    item.ignored_at = "2026-01-01T00:00:00Z";
    return item;
}

// Two conditions must hold together: both hashes equal the accepted ones, and the derived status
// is one that can be ignored.
TEST(KeepAcceptedDifference, KeepsOnlyWhileHashesStandStillAndStatusIsAcceptable)
{
    struct Case {
        const char* name;
        SyncStatus derived;
        Hash local, remote;
        bool kept;
    };
    MediaItem stored = accepted(SyncStatus::pending_replace, a, b);
    const Case cases[] = {
        {"same hashes, same status", SyncStatus::pending_replace, a, b, true},
        {"same hashes, another acceptable status", SyncStatus::pending_download, a, b, true},
        {"pending_delete is acceptable", SyncStatus::pending_delete, a, b, true},
        {"deleted_on_remote is acceptable", SyncStatus::deleted_on_remote, a, b, true},
        {"pending_upload is acceptable", SyncStatus::pending_upload, a, b, true},
        {"local changed", SyncStatus::pending_replace, c, b, false},
        {"remote changed", SyncStatus::pending_replace, a, c, false},
        {"local gone", SyncStatus::pending_replace, none, b, false},
        {"synced ends it", SyncStatus::synced, a, b, false},
        {"trashed ends it", SyncStatus::trashed, a, b, false},
        {"conflict ends it", SyncStatus::conflict, a, b, false},
    };
    for (const auto& test : cases) {
        auto outcome = keep_accepted_difference(&stored, test.derived, test.local, test.remote, "NOW");
        if (test.kept) {
            EXPECT_EQ(outcome.sync_status, SyncStatus::ignored) << test.name;
            // The status first accepted is retained, not the newly derived one: the second row
            // derives pending_download and still reports pending_replace.
            EXPECT_EQ(outcome.ignored_status, SyncStatus::pending_replace) << test.name;
            EXPECT_EQ(outcome.ignored_local_hash, a) << test.name;
            EXPECT_EQ(outcome.ignored_remote_hash, b) << test.name;
            EXPECT_EQ(outcome.ignored_at, "2026-01-01T00:00:00Z") << test.name;
        } else {
            EXPECT_EQ(outcome.sync_status, test.derived) << test.name;
            // Once acceptance ends, all four fields must be empty, or a later pass could compare
            // against outdated hashes.
            EXPECT_FALSE(outcome.ignored_status || outcome.ignored_local_hash || outcome.ignored_remote_hash
                         || outcome.ignored_at)
                << test.name;
        }
    }
}

// Two absent hashes match each other, so the acceptance holds. The cleared status is then filled
// from the derived one and the cleared time from the last argument.
TEST(KeepAcceptedDifference, BothAbsentCountsAsEqualAndGapsAreFilled)
{
    MediaItem stored = accepted(SyncStatus::pending_upload, none, none);
    stored.ignored_status.reset();
    stored.ignored_at.reset();
    auto outcome = keep_accepted_difference(&stored, SyncStatus::pending_download, none, none, "NOW");
    EXPECT_EQ(outcome.sync_status, SyncStatus::ignored);
    EXPECT_EQ(outcome.ignored_status, SyncStatus::pending_download);
    EXPECT_EQ(outcome.ignored_at, "NOW");
}

TEST(KeepAcceptedDifference, NeedsAStoredIgnoredItem)
{
    EXPECT_EQ(keep_accepted_difference(nullptr, SyncStatus::pending_upload, a, none, "NOW").sync_status,
              SyncStatus::pending_upload);
    MediaItem stored = accepted(SyncStatus::pending_replace, a, b);
    // The accepted hashes still match here; the stored status alone no longer says ignored, and
    // that is enough to drop the acceptance.
    stored.sync_status = SyncStatus::pending_replace;
    auto outcome = keep_accepted_difference(&stored, SyncStatus::pending_replace, a, b, "NOW");
    EXPECT_EQ(outcome.sync_status, SyncStatus::pending_replace);
    EXPECT_FALSE(outcome.ignored_status);
}

} // namespace
} // namespace orbisle
