#pragma once

// The largest file a site accepts. A file above it is refused before a byte
// of it is sent: a run would otherwise spend an hour sending a video the site
// then turns away.

#include "context/context.hpp"
#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

// "64 MB", "1.5 GB", "300 bytes": sizes as WordPress shows them (1024-based).
std::string size_text(std::uint64_t bytes);

// Fails with "{name} is {size}, more than the largest upload this site
// accepts ({limit}); it was not sent." when `size` is above a known `limit`.
// A limit of 0 or none is no limit: the site did not say.
Done check_upload_size(std::string_view name, std::uint64_t size, std::optional<std::uint64_t> limit);

// The site's limit as its status reports it (`max_upload_size`), asked at
// most once per run (a run sends to one site): the first time a file is
// about to be sent, so a run that sends nothing asks nothing. A status that
// cannot be read sets no limit; the site still refuses what it cannot take.
class UploadLimit {
public:
    explicit UploadLimit(Context& state) : m_state(state) {}

    // Refuses `file` (named `name` in the message) when it is too large for
    // the site at `site_url`.
    Done check(std::string_view site_url, const std::filesystem::path& file, std::string_view name);

private:
    Context& m_state;
    bool m_asked = false;
    std::optional<std::uint64_t> m_limit;
};

} // namespace orbisle
