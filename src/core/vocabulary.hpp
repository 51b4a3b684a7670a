/*
 * Defines the enums for statuses, modes and events, and ties each value to its text. A Words
 * specialisation holds the table for one enum, and having such a table is what makes a type a
 * Word. to_text, from_text, all_words and the stream operator are written once against that
 * concept and search or copy the table, so a new enum needs only its specialisation. The rest are
 * fixed lists and setting limits built on these enums.
 */
#pragma once

// The words shared by the store, the sync engine and the page. Inside the
// program they are enums; each has one table of its texts, and only the store
// and the JSON boundaries turn them into text or back (to_text, from_text).

#include <array>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

namespace orbisle {

// A new value also needs a row in Words<SyncStatus>; without one to_text answers "?" and from_text
// can never return it.
enum class SyncStatus {
    synced,
    pending_upload,
    pending_download,
    pending_replace,
    pending_delete,
    deleted_on_remote,
    trashed,
    ignored,
    conflict,
    error,
};

// An attachment's state in WordPress as the plugin reports it.
enum class RemoteStatus { active, trash };

enum class SyncMode { off, push, pull, push_pull };
enum class LocalDeleteBehavior { ask, download_again, trash_remote };
enum class RemoteDeleteBehavior { ask, delete_local, keep_local };

enum class EventType {
    local_media_added,
    local_replaced,
    local_media_removed,
    local_delete_detected,
    local_copy_deleted,
    remote_media_added,
    remote_replaced,
    remote_trashed,
    remote_trashed_detected,
    remote_restored,
    remote_restored_detected,
    remote_permanently_deleted,
    remote_permanent_delete_detected,
    uploaded,
    // Built by commands but never stored in the activity log.
    downloaded,
    // This value and those after it, like `downloaded`, have no row in activity_types, so
    // is_activity_type is false for them.
    metadata_updated,
    difference_accepted,
    difference_unaccepted,
    site_connected,
};

enum class EventStatus { success, error };

// Every value of a word type with its text; specialised once per enum.
template <typename E>
struct Words;

template <typename E>
using WordEntry = std::pair<E, std::string_view>;

template <>
struct Words<SyncStatus> {
    // The size must equal the number of rows. Too small does not compile, but too large does: the
    // spare entry would pair the enum's zero value, here `synced`, with an empty text. The same
    // holds for the tables below.
    static constexpr std::array<WordEntry<SyncStatus>, 10> table{{
        {SyncStatus::synced, "synced"},
        {SyncStatus::pending_upload, "pending_upload"},
        {SyncStatus::pending_download, "pending_download"},
        {SyncStatus::pending_replace, "pending_replace"},
        {SyncStatus::pending_delete, "pending_delete"},
        {SyncStatus::deleted_on_remote, "deleted_on_remote"},
        {SyncStatus::trashed, "trashed"},
        {SyncStatus::ignored, "ignored"},
        {SyncStatus::conflict, "conflict"},
        {SyncStatus::error, "error"},
    }};
};

template <>
struct Words<RemoteStatus> {
    static constexpr std::array<WordEntry<RemoteStatus>, 2> table{{
        {RemoteStatus::active, "active"},
        {RemoteStatus::trash, "trash"},
    }};
};

template <>
struct Words<SyncMode> {
    static constexpr std::array<WordEntry<SyncMode>, 4> table{{
        {SyncMode::off, "off"},
        {SyncMode::push, "push"},
        {SyncMode::pull, "pull"},
        {SyncMode::push_pull, "push_pull"},
    }};
};

template <>
struct Words<LocalDeleteBehavior> {
    // `ask` is also a word of RemoteDeleteBehavior, so a text alone does not tell its type;
    // from_text has to be given the enum, as in from_text<LocalDeleteBehavior>("ask").
    static constexpr std::array<WordEntry<LocalDeleteBehavior>, 3> table{{
        {LocalDeleteBehavior::ask, "ask"},
        {LocalDeleteBehavior::download_again, "download_again"},
        {LocalDeleteBehavior::trash_remote, "trash_remote"},
    }};
};

template <>
struct Words<RemoteDeleteBehavior> {
    static constexpr std::array<WordEntry<RemoteDeleteBehavior>, 3> table{{
        {RemoteDeleteBehavior::ask, "ask"},
        {RemoteDeleteBehavior::delete_local, "delete_local"},
        {RemoteDeleteBehavior::keep_local, "keep_local"},
    }};
};

template <>
struct Words<EventType> {
    // The rows follow the order of the enum, which makes a missing one easy to spot; lookups
    // compare values and do not depend on it.
    static constexpr std::array<WordEntry<EventType>, 19> table{{
        {EventType::local_media_added, "local_media_added"},
        {EventType::local_replaced, "local_replaced"},
        {EventType::local_media_removed, "local_media_removed"},
        {EventType::local_delete_detected, "local_delete_detected"},
        {EventType::local_copy_deleted, "local_copy_deleted"},
        {EventType::remote_media_added, "remote_media_added"},
        {EventType::remote_replaced, "remote_replaced"},
        {EventType::remote_trashed, "remote_trashed"},
        {EventType::remote_trashed_detected, "remote_trashed_detected"},
        {EventType::remote_restored, "remote_restored"},
        {EventType::remote_restored_detected, "remote_restored_detected"},
        {EventType::remote_permanently_deleted, "remote_permanently_deleted"},
        {EventType::remote_permanent_delete_detected, "remote_permanent_delete_detected"},
        {EventType::uploaded, "uploaded"},
        {EventType::downloaded, "downloaded"},
        {EventType::metadata_updated, "metadata_updated"},
        {EventType::difference_accepted, "difference_accepted"},
        {EventType::difference_unaccepted, "difference_unaccepted"},
        {EventType::site_connected, "site_connected"},
    }};
};

template <>
struct Words<EventStatus> {
    static constexpr std::array<WordEntry<EventStatus>, 2> table{{
        {EventStatus::success, "success"},
        {EventStatus::error, "error"},
    }};
};

// Words is only declared for other types, so the test is simply false for them and not an error. A
// specialisation must be visible before its enum is first tested.
template <typename E>
concept Word = requires { Words<E>::table; };

// The view points at a string literal and stays valid for the whole run.
template <Word E>
constexpr std::string_view to_text(E value)
{
    for (const auto& [word, text] : Words<E>::table)
        if (word == value)
            return text;
    // Reached only for a value without a row. No table holds "?", so from_text does not turn it
    // back into a value.
    return "?";
}

// The value whose text is exactly `text`; nothing for any other text.
template <Word E>
constexpr std::optional<E> from_text(std::string_view text)
{
    // The comparison is exact and minds case: "push" gives SyncMode::push, "Push" gives nothing.
    for (const auto& [word, word_text] : Words<E>::table)
        if (word_text == text)
            return word;
    return std::nullopt;
}

// Every value of a word type, in table order.
template <Word E>
constexpr auto all_words()
{
    // The size comes from the table, so a new row shows up here by itself and the list can be
    // built at compile time.
    std::array<E, Words<E>::table.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = Words<E>::table[i].first;
    return values;
}

// Test failures and traces print the text.
template <Word E>
std::ostream& operator<<(std::ostream& out, E value)
{
    // A scoped enum does not convert to a number by itself, so without this operator it could not
    // be streamed.
    return out << to_text(value);
}

// Statuses whose difference the user may accept.
inline constexpr std::array<SyncStatus, 5> acceptable_statuses{
    SyncStatus::pending_upload, SyncStatus::pending_delete, SyncStatus::pending_replace,
    SyncStatus::pending_download, SyncStatus::deleted_on_remote,
};

// The activity types with their source and action filter groups.
struct ActivityType {
    // Appears in one row at most, so an event type has a single source and action.
    EventType type;
    // One of "local", "remote" or "sync" in the table below; plain text, not a Word.
    std::string_view source;
    std::string_view action;
};

// Several types can share one source and action: "local" with "deleted" covers three of them,
// "remote" with "trashed" two. A filter on such a pair therefore has to match a set of types. Of
// the 19 event types, 14 are listed here.
inline constexpr std::array<ActivityType, 14> activity_types{{
    {EventType::local_media_added, "local", "added"},
    {EventType::local_replaced, "local", "replaced"},
    {EventType::local_media_removed, "local", "deleted"},
    {EventType::local_delete_detected, "local", "deleted"},
    {EventType::local_copy_deleted, "local", "deleted"},
    {EventType::remote_media_added, "remote", "added"},
    {EventType::remote_replaced, "remote", "replaced"},
    {EventType::remote_trashed, "remote", "trashed"},
    {EventType::remote_trashed_detected, "remote", "trashed"},
    {EventType::remote_restored, "remote", "restored"},
    {EventType::remote_restored_detected, "remote", "restored"},
    {EventType::remote_permanently_deleted, "remote", "deleted"},
    {EventType::remote_permanent_delete_detected, "remote", "deleted"},
    {EventType::uploaded, "sync", "uploaded"},
}};

bool is_activity_type(EventType type);

// SiteSettings in core/records.hpp starts with these three defaults.
inline constexpr SyncMode default_auto_sync_mode = SyncMode::push;
inline constexpr LocalDeleteBehavior default_local_delete_behavior = LocalDeleteBehavior::ask;
inline constexpr RemoteDeleteBehavior default_remote_delete_behavior = RemoteDeleteBehavior::ask;
// SiteSettings writes its own starting value of 10, so the two have to be changed together. The
// default must also stay within the limits below.
inline constexpr unsigned default_refresh_interval_seconds = 10;
inline constexpr unsigned min_refresh_interval_seconds = 5;
inline constexpr unsigned max_refresh_interval_seconds = 300;

// The value and the elements may differ in type as long as == compares them. With
// acceptable_statuses, pending_upload gives true and conflict gives false; an empty array gives
// false for any value.
template <typename V, typename T, std::size_t N>
constexpr bool is_one_of(const V& value, const std::array<T, N>& values)
{
    for (const auto& v : values)
        if (v == value)
            return true;
    return false;
}

} // namespace orbisle
