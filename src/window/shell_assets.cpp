/*
 * Picks the embedded file that answers a request path and the content type to send with it.
 * match_asset takes the asset from find_asset and then derives the type from that asset's path
 * through content_type_for_path. Both lookups first cut off the query and fragment, and both scan
 * short lists from the start. Nothing is copied: the results point into the caller's asset list
 * and the constant table.
 */
#include "window/shell_assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace orbisle {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> content_types{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
}};

std::string_view strip_query(std::string_view path)
{
    // Without either character find_first_of gives npos, and substr then keeps the whole path.
    return path.substr(0, path.find_first_of("?#"));
}

} // namespace

std::string_view content_type_for_path(std::string_view path)
{
    path = strip_query(path);
    // The name is cut out first, so the dot in "/v1.2/logo" is not taken for the start of an
    // extension.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A leading dot, as in ".html", marks a hidden name and not an extension.
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    const auto extension = name.substr(dot + 1);
    for (const auto& [known, type] : content_types) {
        if (equals_ignoring_case(extension, known))
            return type;
    }
    return "application/octet-stream";
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path)
{
    auto path = strip_query(request_path);
    if (path.empty() || path == "/")
        path = "/index.html";
    // Remembered during the same pass, but returned only after the whole list held no exact match.
    const EmbeddedAsset* index = nullptr;
    for (const auto& asset : assets) {
        if (asset.path == path)
            return &asset;
        if (asset.path == "/index.html")
            index = &asset;
    }
    return index;
}

AssetMatch match_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path)
{
    const auto* asset = find_asset(assets, request_path);
    // The type follows the asset found, not the request: "/missing.png" falls back to the index
    // page and must go out as text/html.
    return {asset, asset ? content_type_for_path(asset->path) : std::string_view{}};
}

} // namespace orbisle
