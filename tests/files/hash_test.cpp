/*
 * Pins down when a recorded hash may stand in for reading a file again. A hash is stored with the
 * file's key and the time it was taken; it holds while the key is unchanged and that time lies far
 * enough after the last change. The first two tests use made-up keys and times, so neither disk
 * nor clock plays a part, and the last one goes through real files.
 */
#include "files/hash.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace orbisle::testing {
namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t second = 1'000 * ms;

TEST(RecordedHash, HoldsOnlyForTheSameKeyHashedClearlyAfterTheLastChange)
{
    // A file system with nanosecond stamps: last change at t.
    const std::int64_t t = 1'700'000'000 * second + 123'456'789;
    // Modified five seconds before it was changed, so the distance must be counted from the
    // change: at t + 3 ms the hash is 5.003 s past the modification and would hold if that stamp
    // were used.
    const FileKey key{8, 42, 1000, t - 5 * second, t};
    struct Case {
        const char* what;
        FileKey now;
        std::int64_t hashed_at;
        bool holds;
    };
    // Each case alters one field of a copy, so that field alone decides its result.
    auto with = [&](auto change) {
        FileKey changed = key;
        change(changed);
        return changed;
    };
    const Case cases[] = {
        {"same key, hashed a second later", key, t + second, true},
        {"another device", with([](FileKey& k) { k.device = 9; }), t + second, false},
        {"another inode (renamed over)", with([](FileKey& k) { k.inode = 43; }), t + second, false},
        {"another size", with([](FileKey& k) { k.size = 999; }), t + second, false},
        {"another modification time", with([](FileKey& k) { k.modified_ns += 1; }), t + second, false},
        {"another change time (times set back)", with([](FileKey& k) { k.changed_ns += 1; }), t + second, false},
        {"hashed in the same tick as the change", key, t + 3 * ms, false},
        {"hashed before the change", key, t - second, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recorded_hash_holds(KeyedHash{"sha256:x", key, c.hashed_at}, c.now), c.holds) << c.what;
}

TEST(RecordedHash, WholeSecondStampsNeedTwoSecondsOfDistance)
{
    // Both stamps fall on a whole second, which is read as a coarse clock, so 1.9 s after the
    // change is too close and 2.1 s is enough.
    const std::int64_t t = 1'700'000'000 * second;
    const FileKey key{8, 42, 1000, t, t};
    EXPECT_EQ(timestamp_granularity_ns(key), 2 * second);
    EXPECT_FALSE(recorded_hash_holds(KeyedHash{"sha256:x", key, t + 1'900 * ms}, key));
    EXPECT_TRUE(recorded_hash_holds(KeyedHash{"sha256:x", key, t + 2'100 * ms}, key));
}

TEST(RecordedHash, KeyedHashDescribesTheFileItRead)
{
    TempDir dir;
    const auto path = dir / "photo.jpg";
    write_file(path, "first");
    auto keyed = hash_file_keyed(path);
    ASSERT_TRUE(keyed) << keyed.error().message;
    EXPECT_EQ(keyed->hash, hash_bytes("first"));
    EXPECT_EQ(std::optional(keyed->key), regular_file_key(path));
    EXPECT_EQ(keyed->key.size, 5u);
    EXPECT_GE(keyed->hashed_at_ns, keyed->key.changed_ns - second);

    // Rewritten with other bytes of the same length and the old times put
    // back: the change time moves the key, or, within the same tick, the
    // hash was taken too close to the change to be trusted.
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write_file(path, "other");
    // Access time first, then modification time, both to the nanosecond; utimensat has no way to
    // set the change time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto now = regular_file_key(path);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->modified_ns, keyed->key.modified_ns);
    EXPECT_FALSE(recorded_hash_holds(*keyed, *now));

    EXPECT_FALSE(regular_file_key(dir.path()));
    EXPECT_FALSE(regular_file_key(dir / "missing.jpg"));
    EXPECT_FALSE(hash_file_keyed(dir / "missing.jpg"));

    // Through a link: followed by one, refused by the other.
    std::filesystem::create_symlink(path, dir / "link.jpg");
    // Making a symlink does not touch the target's inode, so the key taken above still describes
    // the file.
    EXPECT_EQ(regular_file_key(dir / "link.jpg"), now);
    EXPECT_EQ(plain_file_key(path), now);
    EXPECT_FALSE(plain_file_key(dir / "link.jpg"));
    EXPECT_FALSE(plain_file_key(dir.path()));
}

} // namespace
} // namespace orbisle::testing
