/*
 * Settles whether a local copy may go on the site's word: a fresh hash is compared with the known
 * ones, a fixed rule turns the answer into the copy's fate, and a count in the store limits
 * deletions per site.
 */
#include "sync/deletion_guard.hpp"

#include "files/hash.hpp"

namespace orbisle {

bool is_agreed_content(const std::string& fresh, const Hash& base, const Hash& remote)
{
    // An absent hash matches nothing, so with neither known no content counts as agreed.
    return (base && fresh == *base) || (remote && fresh == *remote);
}

Result<std::optional<FileKey>> agreed_version(const std::filesystem::path& file, const Hash& base,
                                              const Hash& remote)
{
    const auto fresh = TRY(hash_file_keyed(file));
    if (!is_agreed_content(fresh.hash, base, remote))
        return std::nullopt;
    return fresh.key;
}

VanishedCopy vanished_copy_rule(bool in_trash, RemoteDeleteBehavior behavior, bool agreed, bool distrusted)
{
    // Tested first, so that it overrides even the trash and delete_local.
    if (distrusted)
        return VanishedCopy::keep_for_confirmation;
    if (in_trash || behavior == RemoteDeleteBehavior::delete_local)
        return agreed ? VanishedCopy::remove : VanishedCopy::keep_edited_copy;
    if (behavior == RemoteDeleteBehavior::keep_local)
        return VanishedCopy::keep_as_local_only;
    return VanishedCopy::keep_for_confirmation;
}

Result<bool> take_site_deletion(Store& store, std::string_view site_id, std::chrono::system_clock::time_point now,
                                std::size_t limit, std::chrono::system_clock::duration window)
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const std::int64_t at = duration_cast<seconds>(now.time_since_epoch()).count();
    const std::int64_t since = at - duration_cast<seconds>(window).count();
    TRY(store.forget_site_deletions_before(site_id, since));
    // With a limit of 20, 19 counted deletions let one more through and 20 refuse it; a limit of 0
    // refuses all.
    if (TRY(store.count_site_deletions_since(site_id, since)) >= limit)
        return false;
    TRY(store.record_site_deletion(site_id, at));
    return true;
}

std::string kept_for_local_edits_reason()
{
    return " because it differs from the last synced version";
}

std::string kept_over_budget_reason()
{
    // Names the default budget and a fixed 24 hours, not the arguments given to
    // take_site_deletion.
    return " because " + std::to_string(site_deletion_budget)
           + " local files of this site were already deleted in the last 24 hours";
}

} // namespace orbisle
