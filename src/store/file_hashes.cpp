/*
 * Keeps file hashes in the file_hashes table by path, each with the file key and the time that
 * belong to it. A lookup returns the stored key as it is and compares nothing with the file on
 * disk, so judging whether the hash still holds is up to the caller.
 */
#include "store/store_impl.hpp"

namespace orbisle {

namespace {

// The order matters: read_hash reads by offset into this list and save_file_hash binds ?2 to ?8
// along it. A column added or moved here must change in both.
constexpr std::string_view hash_columns = "device, inode, size, modified_ns, changed_ns, hash, hashed_at_ns";

// SQLite integers are signed; device and inode numbers go in wrapped.
std::int64_t as_column(std::uint64_t value)
{
    // 18446744073709551615 is stored as -1, and the cast in read_hash turns it back.
    return static_cast<std::int64_t>(value);
}

// `first` is where the device column stands in the select: 0 when hash_columns is selected alone,
// 1 when the path comes before it.
Result<KeyedHash> read_hash(sqlite::Statement& s, int first)
{
    KeyedHash keyed;
    keyed.key.device = static_cast<std::uint64_t>(TRY(s.integer(first)));
    keyed.key.inode = static_cast<std::uint64_t>(TRY(s.integer(first + 1)));
    keyed.key.size = static_cast<std::uint64_t>(TRY(s.integer(first + 2)));
    keyed.key.modified_ns = TRY(s.integer(first + 3));
    keyed.key.changed_ns = TRY(s.integer(first + 4));
    keyed.hash = TRY(s.text(first + 5));
    keyed.hashed_at_ns = TRY(s.integer(first + 6));
    return keyed;
}

} // namespace

Result<std::optional<KeyedHash>> Store::find_file_hash(std::string_view path)
{
    static const std::string sql = "SELECT " + std::string(hash_columns) + " FROM file_hashes WHERE path = ?1";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, path);
    if (!TRY(s->step()))
        return std::optional<KeyedHash>{};
    return std::optional<KeyedHash>{TRY(read_hash(*s, 0))};
}

Result<std::vector<std::pair<std::string, KeyedHash>>> Store::list_file_hashes_under(std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    // Paths below the folder sort between "folder/" and "folder0" ('0' follows '/').
    static const std::string sql =
        "SELECT path, " + std::string(hash_columns) + " FROM file_hashes WHERE path > ?1 AND path < ?2";
    auto s = TRY(m_impl->statement(sql));
    // For "/media/site" the range takes in "/media/site/a.jpg" but neither "/media/site-old/a.jpg"
    // nor "/media/site2/a.jpg". Unlike a LIKE pattern, it gives "%" and "_" in a folder name no
    // special meaning.
    s->bind(1, std::string(folder) + "/");
    s->bind(2, std::string(folder) + "0");
    std::vector<std::pair<std::string, KeyedHash>> entries;
    while (TRY(s->step())) {
        std::string path = TRY(s->text(0));
        entries.emplace_back(std::move(path), TRY(read_hash(*s, 1)));
    }
    return entries;
}

Done Store::save_file_hash(std::string_view path, const KeyedHash& keyed)
{
    static const std::string sql =
        "INSERT OR REPLACE INTO file_hashes (path, " + std::string(hash_columns) + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, path);
    s->bind(2, as_column(keyed.key.device));
    s->bind(3, as_column(keyed.key.inode));
    s->bind(4, as_column(keyed.key.size));
    s->bind(5, keyed.key.modified_ns);
    s->bind(6, keyed.key.changed_ns);
    s->bind(7, keyed.hash);
    s->bind(8, keyed.hashed_at_ns);
    return s->run();
}

Done Store::delete_file_hash(std::string_view path)
{
    // Deleting a path that has no row is no error in SQLite.
    auto s = TRY(m_impl->statement("DELETE FROM file_hashes WHERE path = ?1"));
    s->bind(1, path);
    return s->run();
}

} // namespace orbisle
