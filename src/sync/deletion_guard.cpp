#include "sync/deletion_guard.hpp"

#include "files/hash.hpp"

namespace orbisle {

bool is_agreed_content(const std::string& fresh, const Hash& base, const Hash& remote)
{
    return (base && fresh == *base) || (remote && fresh == *remote);
}

Result<bool> holds_agreed_content(const std::filesystem::path& file, const Hash& base, const Hash& remote)
{
    const std::string fresh = TRY(hash_file(file));
    return is_agreed_content(fresh, base, remote);
}

VanishedCopy vanished_copy_rule(bool in_trash, RemoteDeleteBehavior behavior, bool agreed, bool distrusted)
{
    if (distrusted)
        return VanishedCopy::keep_for_confirmation;
    if (in_trash || behavior == RemoteDeleteBehavior::delete_local)
        return agreed ? VanishedCopy::remove : VanishedCopy::keep_edited_copy;
    if (behavior == RemoteDeleteBehavior::keep_local)
        return VanishedCopy::keep_as_local_only;
    return VanishedCopy::keep_for_confirmation;
}

bool DeletionBudget::take(std::string_view site_id, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_taken.find(site_id);
    if (it == m_taken.end())
        it = m_taken.emplace(std::string(site_id), std::deque<Clock::time_point>{}).first;
    auto& taken = it->second;
    while (!taken.empty() && taken.front() + m_window <= now)
        taken.pop_front();
    if (taken.size() >= m_limit)
        return false;
    taken.push_back(now);
    return true;
}

DeletionBudget& site_deletions()
{
    static DeletionBudget budget(site_deletion_budget, site_deletion_window);
    return budget;
}

std::string kept_for_local_edits_reason()
{
    return " because it differs from the last synced version";
}

std::string kept_over_budget_reason()
{
    return " because " + std::to_string(site_deletion_budget)
           + " local files of this site were already deleted in the last 24 hours";
}

} // namespace orbisle
