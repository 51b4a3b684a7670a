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
#include "files/hash.hpp"
#include "store/store.hpp"
#include "sync/rules.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

// Whether `fresh` (the file's hash read now) is the base or the site's hash.
bool is_agreed_content(const std::string& fresh, const Hash& base, const Hash& remote);

// Hashes the file now (never a remembered hash) and compares as above: the
// key of the version read when it holds agreed content (to be checked with
// is_same_version right before acting on it), nothing when it does not.
Result<std::optional<FileKey>> agreed_version(const std::filesystem::path& file, const Hash& base,
                                              const Hash& remote);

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
// agreed_version; `distrusted` when the refresh takes the whole list
// for a fault (most of the library gone at once). A copy in the trash
// mirror goes whatever the setting, one in the folder only with
// delete_local, and either only with agreed content; any copy of a
// distrusted list is kept for confirmation.
VanishedCopy vanished_copy_rule(bool in_trash, RemoteDeleteBehavior behavior, bool agreed, bool distrusted);

inline constexpr std::size_t site_deletion_budget = 20;
inline constexpr std::chrono::hours site_deletion_window{24};

// Counts one deletion on the site's word at `now` when the site's budget
// (`limit` over the sliding `window`) has room; false, and nothing counted,
// when it has none. Kept in the store, so neither a restart nor a second
// program refills it. Called with the store lock held.
Result<bool> take_site_deletion(Store& store, std::string_view site_id, std::chrono::system_clock::time_point now,
                                std::size_t limit = site_deletion_budget,
                                std::chrono::system_clock::duration window = site_deletion_window);

// The ends of the activity messages for copies kept against the setting.
std::string kept_for_local_edits_reason();
std::string kept_over_budget_reason();

} // namespace orbisle
