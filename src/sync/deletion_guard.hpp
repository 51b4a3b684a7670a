#pragma once

// When the site's word alone may move or delete a local copy. The site is
// not trusted (it may be compromised, buggy or answer nonsense) and the sync
// folder is often the user's only other copy, so:
//  - a copy goes only when its content, hashed just now, is the content both
//    sides last agreed on or the content the site itself reports; anything
//    else is a local edit the site has never seen;
//  - local deletions on the site's word are counted per site over a window
//    of time, and beyond the budget the copies are kept for confirmation,
//    so a site that drops a little of the library at every refresh cannot
//    empty the folder.

#include "core/error.hpp"
#include "core/vocabulary.hpp"
#include "sync/rules.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orbisle {

// Whether `fresh` (the file's hash read now) is the base or the site's hash.
bool is_agreed_content(const std::string& fresh, const Hash& base, const Hash& remote);

// Hashes the file now (never a remembered hash) and compares as above.
Result<bool> holds_agreed_content(const std::filesystem::path& file, const Hash& base, const Hash& remote);

// What a refresh does with the existing local copy of an attachment that
// vanished from WordPress.
enum class VanishedCopy {
    remove,                 // the copy is deleted with its item
    keep_for_confirmation,  // unlinked, deleted_on_remote
    keep_as_local_only,     // unlinked, pending_upload
    keep_edited_copy,       // as keep_for_confirmation, where the setting
                            // would delete but the copy holds local edits
};

// `behavior` is the remote delete setting; `agreed` from
// holds_agreed_content; `distrusted` when the refresh takes the whole list
// for a fault (most of the library gone at once). A copy in the trash
// mirror goes whatever the setting, one in the folder only with
// delete_local, and either only with agreed content; any copy of a
// distrusted list is kept for confirmation.
VanishedCopy vanished_copy_rule(bool in_trash, RemoteDeleteBehavior behavior, bool agreed, bool distrusted);

inline constexpr std::size_t site_deletion_budget = 20;
inline constexpr std::chrono::hours site_deletion_window{24};

// Deletions on a site's word, per site, over a sliding window. Kept for the
// life of the process.
class DeletionBudget {
public:
    using Clock = std::chrono::system_clock;

    DeletionBudget(std::size_t limit, Clock::duration window) : m_limit(limit), m_window(window) {}

    // Counts one deletion for the site at `now` when the budget has room;
    // false (and nothing counted) when it has none.
    bool take(std::string_view site_id, Clock::time_point now);

private:
    std::mutex m_mutex;
    std::size_t m_limit;
    Clock::duration m_window;
    std::map<std::string, std::deque<Clock::time_point>, std::less<>> m_taken;
};

// The budget every refresh of this process draws from.
DeletionBudget& site_deletions();

// The ends of the activity messages for copies kept against the setting.
std::string kept_for_local_edits_reason();
std::string kept_over_budget_reason();

} // namespace orbisle
