#pragma once

// Internal state of Store, shared by the store's source files.

#include "core/vocabulary.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace orbisle {

// The order of a site's item list: what needs attention first, then by
// name, then by id, so that no two items tie and a list merged from changes
// sorts exactly as a whole list read again. The store keeps an index in
// this order, so listing reads it instead of sorting every row.
inline constexpr std::string_view item_list_order =
    "CASE sync_status WHEN 'conflict' THEN 0 WHEN 'error' THEN 1 WHEN 'pending_upload' THEN 2 "
    "WHEN 'pending_replace' THEN 3 WHEN 'pending_download' THEN 4 ELSE 5 END, filename COLLATE NOCASE, id";

// A list version names the database (a random id made with its schema), the
// site and the change counter: "<database id>:<site id>:<counter>".
// Removals are kept in the change log for this many changes of the whole
// database; an older version gets the whole list again.
inline constexpr std::int64_t removal_log_span = 100000;

// The statements of the two site listings, for the tests of their plans.
const std::string& list_items_sql();
const std::string& list_changed_items_sql();

// A cached statement in use; reset when the lease ends so no read stays
// open on the connection.
class StatementLease {
public:
    explicit StatementLease(sqlite::Statement* statement) : m_statement(statement) {}
    StatementLease(StatementLease&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) {}
    StatementLease& operator=(StatementLease&&) = delete;
    ~StatementLease()
    {
        if (m_statement)
            m_statement->reset();
    }
    sqlite::Statement* operator->() const { return m_statement; }
    sqlite::Statement& operator*() const { return *m_statement; }

private:
    sqlite::Statement* m_statement;
};

struct Store::Impl {
    sqlite::Database db;
    // Statements are prepared on first use and reused for the connection's life.
    std::map<std::string, std::unique_ptr<sqlite::Statement>, std::less<>> statements;
    int batch_depth = 0;
    // The number of events each site's activity filters (query, source,
    // action) matched when last counted. The pulses ask for the first page
    // again and again; counting a long log each time cost more than the page.
    // Dropped for a site whenever one of its events is written or removed.
    std::map<std::string, std::map<std::tuple<std::string, std::string, std::string>, std::uint32_t>, std::less<>>
        event_totals = {};

    // The cached statement for `sql`, reset and ready for binding.
    Result<StatementLease> statement(std::string_view sql);
};

// Finds the column or fails the way a type error would (never expected).
Result<int> require_column(sqlite::Statement& stmt, std::string_view name);

// A stored word read back; a text this program never writes is refused
// rather than guessed at.
template <Word E>
Result<E> stored_word(std::string_view text, std::string_view column)
{
    if (auto word = from_text<E>(text))
        return *word;
    return fail("Unknown " + std::string(column) + " in the database: \"" + std::string(text) + "\"");
}

template <Word E>
Result<E> read_word(sqlite::Statement& stmt, std::string_view column)
{
    const auto text = TRY(stmt.text(TRY(require_column(stmt, column))));
    return stored_word<E>(text, column);
}

} // namespace orbisle
