#pragma once

// Putting new content into an existing WordPress attachment, then making the
// local mirror hold exactly what WordPress now serves.

#include "context/context.hpp"
#include "core/records.hpp"
#include "files/convert.hpp"
#include "sync/upload_limit.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

Result<MediaItem> replace_remote(Context& state, std::string_view site_id, std::string_view media_item_id,
                                 const std::filesystem::path& replacement_path, Conversion conversion);
// The same inside a run that asks the site for its upload limit only once.
Result<MediaItem> replace_remote_within(Context& state, std::string_view site_id, std::string_view media_item_id,
                                        const std::filesystem::path& replacement_path, Conversion conversion,
                                        UploadLimit& limit);

// What happens to the file the user picked once its content lives at the
// item's path: deleted when it lay untracked (or tracked by a local-only
// item, whose row goes too) inside the folder, kept otherwise.
struct SourceCleanup {
    bool delete_file = false;
    std::optional<std::string> delete_item_id;

    bool operator==(const SourceCleanup&) const = default;
};

Result<SourceCleanup> plan_source_cleanup(Context& state, const Site& site, const MediaItem& item,
                                          const std::filesystem::path& replacement_path);

} // namespace orbisle
