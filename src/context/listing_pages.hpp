#pragma once

// What the last complete refresh of each site took in from the site's
// listing, page by page, so the next refresh can tell a page it has already
// taken in without decoding it. Kept in memory only: a restart starts over.

#include "core/vocabulary.hpp"
#include "files/hash.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace orbisle {

// What a listing page is known by: a digest of its body.
inline std::string listing_page_digest(std::string_view body)
{
    Sha256 digest;
    digest.update(body);
    return digest.finish();
}

// One local copy as the page's merge left it: the key of the regular file
// whose recorded hash the merge used, or nothing at the path.
struct PageCopy {
    std::string path;
    std::optional<FileKey> key;
};

struct ListingPage {
    std::string digest;              // of the page's body
    std::vector<std::int64_t> ids;   // its attachments, in order
    std::vector<PageCopy> copies;    // their local copies
    std::size_t entries = 0;         // what the page counted toward the listing
    bool more = false;               // whether another page followed it
    std::uint32_t total = 0;         // the listing's total as the page gave it
};

// A page by status, page number and page size.
using ListingPageKey = std::tuple<RemoteStatus, std::uint32_t, std::uint32_t>;

struct SiteListing {
    // The store's change count when the refresh that made it ended: a page
    // stands for its rows only while the count has not moved since.
    std::int64_t changes = 0;
    std::map<ListingPageKey, ListingPage> pages;
};

// The digest of the first page of each list as the last complete listing
// of a site read it (its pagination and so the list's total included): what
// the cheap look between listings (remote_probe) compares with.
using ListingHeads = std::map<RemoteStatus, std::string>;

class ListingPages {
public:
    // Hands over what a site's last refresh kept, leaving nothing behind (a
    // refresh that fails then leaves the next one to read every page).
    std::optional<SiteListing> take(std::string_view site_id)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_sites.find(std::string(site_id));
        if (found == m_sites.end())
            return std::nullopt;
        SiteListing listing = std::move(found->second);
        m_sites.erase(found);
        return listing;
    }

    void keep(std::string_view site_id, SiteListing listing)
    {
        std::lock_guard lock(m_mutex);
        m_sites.insert_or_assign(std::string(site_id), std::move(listing));
    }

    // After a listing that read both lists to their end.
    void keep_heads(std::string_view site_id, ListingHeads heads)
    {
        std::lock_guard lock(m_mutex);
        m_heads.insert_or_assign(std::string(site_id), std::move(heads));
    }

    std::optional<ListingHeads> heads(std::string_view site_id)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_heads.find(std::string(site_id));
        if (found == m_heads.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, SiteListing> m_sites;
    std::unordered_map<std::string, ListingHeads> m_heads;
};

} // namespace orbisle
