#pragma once

// Thin move-only RAII over the SQLite C API. Failures carry SQLite's own
// message text.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orbisle::sqlite {

inline constexpr std::string_view no_rows_message = "Query returned no rows";

class Database {
public:
    static Result<Database> open(const std::filesystem::path& file, int flags);
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    ~Database();

    sqlite3* handle() const { return m_db; }
    // Runs a batch of statements without results.
    Done execute(const std::string& sql);
    std::string last_error() const;

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    sqlite3* m_db = nullptr;
};

class Statement {
public:
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // Parameters are numbered from 1.
    void bind(int index, std::string_view text);
    void bind(int index, const std::string& text) { bind(index, std::string_view(text)); }
    void bind(int index, const char* text) { bind(index, std::string_view(text)); }
    void bind(int index, const std::optional<std::string>& text);
    void bind(int index, std::int64_t value);
    void bind(int index, const std::optional<std::int64_t>& value);
    void bind_null(int index);

    // Steps once: true when a row is available, false when done.
    Result<bool> step();
    // Runs a statement without result rows to completion.
    Done run();
    // Resets the statement for the next use and clears its bindings.
    void reset();

    // Column access by name (looked up once per statement).
    int column_index(std::string_view name);
    bool is_null(int column) const;
    int column_count() const;
    std::string_view column_name(int column) const;
    Result<std::string> text(int column) const;
    // The text without a copy; valid until the statement steps or resets.
    Result<std::string_view> text_view(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<std::int64_t> integer(int column) const;
    Result<std::optional<std::int64_t>> optional_integer(int column) const;

private:
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    Error type_error(int column, int type) const;
    sqlite3_stmt* m_stmt = nullptr;
    std::unordered_map<std::string, int> m_columns;
};

} // namespace orbisle::sqlite
