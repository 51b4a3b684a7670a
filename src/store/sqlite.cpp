/*
 * Wraps a SQLite connection and its prepared statements in owning objects and turns result codes
 * into error values. Opening first settles the file's permissions, then hands the path to SQLite.
 * A statement is prepared, bound, stepped and read by column; it must be reset before it is bound
 * again. The column readers check the stored type instead of letting SQLite convert, so a value of
 * the wrong type shows up as an error naming its column.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <utility>

namespace orbisle::sqlite {

namespace {

const char* type_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

} // namespace

namespace {

// The database file is made for the user alone before SQLite opens it, and
// one made readable by others before is tightened; SQLite gives its journal
// the database file's mode. A journal left behind by a crash is tightened
// too.
Done keep_private(const std::filesystem::path& file, int flags)
{
    // Without the create flag nothing is made here, and a missing file is left for SQLite to
    // report.
    if ((flags & SQLITE_OPEN_CREATE) != 0) {
        // The mode applies only when this call creates the file; an existing one is handled by the
        // loop below. O_NOFOLLOW makes the open fail if the last part of the path is a symbolic
        // link.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return fail(std::error_code(errno, std::system_category()).message());
        ::close(fd);
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string path = file.native() + suffix;
        struct stat info {};
        // lstat looks at a link itself, so links are skipped, as are missing files. The mask only
        // takes bits away: 0644 becomes 0600, and 0440 becomes 0400 without gaining write access.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
            ::chmod(path.c_str(), info.st_mode & 0600);
    }
    return {};
}

} // namespace

Result<Database> Database::open(const std::filesystem::path& file, int flags)
{
    TRY(keep_private(file, flags));
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and the message belongs to it,
        // so the text is copied before the close. The handle is null only when it could not be
        // allocated; closing null does nothing.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return fail(std::move(message));
    }
    return Database(db);
}

// The source is left with null, which its destructor can close without effect.
Database::Database(Database&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        sqlite3_close(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Database::~Database()
{
    // Cached statements are finalised by their owners first; close_v2 copes
    // with any left over.
    sqlite3_close_v2(m_db);
}

Done Database::execute(const std::string& sql)
{
    char* error = nullptr;
    // Stops at the first statement that fails; earlier ones in the batch stay applied unless a
    // transaction is open and rolled back. The error text is allocated by SQLite and must go back
    // through sqlite3_free.
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        return fail(std::move(message));
    }
    return {};
}

std::string Database::last_error() const
{
    return sqlite3_errmsg(m_db);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql)
{
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a string_view need not end in a null byte. The persistent flag
    // tells SQLite that the statement will be kept and reused. Only the first statement in the
    // text is compiled.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(db));
    return Statement(stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_columns(std::move(other.m_columns))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-move would finalise the statement it is about to keep.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_columns = std::move(other.m_columns);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may be gone by the
    // time the statement steps.
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const std::optional<std::string>& text)
{
    if (text)
        bind(index, std::string_view(*text));
    else
        bind_null(index);
}

void Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, const std::optional<std::int64_t>& value)
{
    if (value)
        bind(index, *value);
    else
        bind_null(index);
}

void Statement::bind_null(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

Result<bool> Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is copied before the reset, since later SQLite calls can overwrite it. The reset
    // ends the failed run so the statement can be used again.
    std::string message = sqlite3_errmsg(sqlite3_db_handle(m_stmt));
    sqlite3_reset(m_stmt);
    return fail(std::move(message));
}

Done Statement::run()
{
    // Rows that do appear are discarded; stepping on to the end is what completes the statement.
    while (TRY(step())) {
    }
    return {};
}

void Statement::reset()
{
    // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
    // again then reads as NULL instead of the last caller's value.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::column_index(std::string_view name)
{
    // Filled on the first lookup. emplace keeps the first entry, so of two columns with the same
    // name the leftmost wins. An unknown name gives -1.
    if (m_columns.empty()) {
        const int count = sqlite3_column_count(m_stmt);
        for (int i = 0; i < count; ++i)
            m_columns.emplace(sqlite3_column_name(m_stmt, i), i);
    }
    auto it = m_columns.find(std::string(name));
    return it == m_columns.end() ? -1 : it->second;
}

bool Statement::is_null(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Error Statement::type_error(int column, int type) const
{
    // A NULL in the third column of a site row reads "Invalid column type Null at index: 2, name:
    // url"; indexes count from 0.
    return Error{std::string("Invalid column type ") + type_name(type) + " at index: " + std::to_string(column) +
                 ", name: " + sqlite3_column_name(m_stmt, column)};
}

int Statement::column_count() const
{
    return sqlite3_column_count(m_stmt);
}

std::string_view Statement::column_name(int column) const
{
    const char* name = sqlite3_column_name(m_stmt, column);
    return name ? std::string_view(name) : std::string_view();
}

Result<std::string_view> Statement::text_view(int column) const
{
    // The type must be read before the value, because sqlite3_column_text may convert the value
    // and leave its type undefined.
    const int type = sqlite3_column_type(m_stmt, column);
    if (type != SQLITE_TEXT)
        return std::unexpected(type_error(column, type));
    // The byte count is asked for after the text, so it measures the UTF-8 form just returned.
    // Using it keeps embedded null bytes.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

Result<std::string> Statement::text(int column) const
{
    return std::string(TRY(text_view(column)));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const
{
    // Only NULL becomes an empty optional; another wrong type is still an error.
    if (is_null(column))
        return std::optional<std::string>{};
    return std::optional<std::string>{TRY(text(column))};
}

Result<std::int64_t> Statement::integer(int column) const
{
    const int type = sqlite3_column_type(m_stmt, column);
    // A real such as 5.0 is refused, not truncated.
    if (type != SQLITE_INTEGER)
        return std::unexpected(type_error(column, type));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const
{
    if (is_null(column))
        return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{TRY(integer(column))};
}

} // namespace orbisle::sqlite
