#pragma once

// The page embedded in the window program: file paths, bytes and the lookup
// the page scheme serves from. Kept free of GTK so it can be tested alone.

#include <cstddef>
#include <span>
#include <string_view>

namespace orbisle {

struct EmbeddedAsset {
    std::string_view path; // absolute within the page, e.g. "/index.html"
    std::span<const unsigned char> bytes;
};

struct AssetMatch {
    const EmbeddedAsset* asset;
    std::string_view content_type;
};

// Content type by file extension (case-insensitive); unknown extensions are
// served as opaque bytes.
std::string_view content_type_for_path(std::string_view path);

// Finds the asset for a request path ("/" means "/index.html"). A path that
// matches no asset is answered with "/index.html", so the page can route on
// its own; nothing is found only when the page has no index.html at all.
// A query or fragment on the path is ignored.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

// find_asset together with the content type to serve it with.
AssetMatch match_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

// The page compiled into the window program (a generated source).
std::span<const EmbeddedAsset> embedded_page();

} // namespace orbisle
