/*
 * Looks up request paths in a small hand-built page table and checks which embedded file answers
 * and with what content type. find_asset picks the entry or falls back to the index page,
 * match_asset adds the content type, and content_type_for_path is also tried alone. The tables are
 * constant, so the tests share no changing state.
 */
#include "window/shell_assets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisle {
namespace {

constexpr unsigned char index_bytes[] = {'<', 'h', '>'};
constexpr unsigned char script_bytes[] = {'j', 's'};
constexpr unsigned char style_bytes[] = {'c'};
constexpr unsigned char logo_bytes[] = {0x89, 'P', 'N', 'G'};

// The index page stands second on purpose of the check: a fallback that took the first entry would
// serve the script and fail.
const EmbeddedAsset page[] = {
    {"/assets/index-3f2a.js", script_bytes},
    {"/index.html", index_bytes},
    {"/assets/index-9c1b.css", style_bytes},
    {"/logo.png", logo_bytes},
};

TEST(AssetLookup, FindsEmbeddedFilesAndFallsBackToIndex)
{
    struct Case {
        std::string request;
        std::string served;
    };
    // A query is cut before the lookup, so /logo.png?v=2 finds /logo.png. Another letter case or a
    // trailing slash makes a different path, which falls back.
    const std::vector<Case> cases{
        {"/assets/index-3f2a.js", "/assets/index-3f2a.js"},
        {"/assets/index-9c1b.css", "/assets/index-9c1b.css"},
        {"/logo.png", "/logo.png"},
        {"/logo.png?v=2", "/logo.png"},
        {"/index.html", "/index.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        // No embedded file: the page itself answers.
        {"/settings/site", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/LOGO.PNG", "/index.html"},
        {"/logo.png/", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto* asset = find_asset(page, c.request);
        // Stops the test here on null, because the next line reads through the pointer.
        ASSERT_NE(asset, nullptr) << c.request;
        EXPECT_EQ(asset->path, c.served) << c.request;
    }
}

TEST(AssetLookup, ServedBytesAndTypeBelongToTheFoundFile)
{
    const auto script = match_asset(page, "/assets/index-3f2a.js");
    ASSERT_NE(script.asset, nullptr);
    EXPECT_EQ(std::string(script.asset->bytes.begin(), script.asset->bytes.end()), "js");
    EXPECT_EQ(script.content_type, "text/javascript");

    // The fallback is served as HTML, whatever the requested name suggests.
    const auto fallback = match_asset(page, "/unknown/picture.png");
    ASSERT_NE(fallback.asset, nullptr);
    EXPECT_EQ(std::string(fallback.asset->bytes.begin(), fallback.asset->bytes.end()), "<h>");
    EXPECT_EQ(fallback.content_type, "text/html");
}

TEST(AssetLookup, PageWithoutIndexFindsNothingForUnknownPaths)
{
    // Without /index.html there is nothing to fall back to, so even "/" gives null, while a file
    // asked for by its own path is still found.
    const EmbeddedAsset no_index[] = {{"/logo.png", logo_bytes}};
    EXPECT_EQ(find_asset(no_index, "/other"), nullptr);
    EXPECT_EQ(match_asset(no_index, "/").asset, nullptr);
    EXPECT_NE(find_asset(no_index, "/logo.png"), nullptr);
}

TEST(ContentTypes, ByExtension)
{
    struct Case {
        std::string path;
        std::string type;
    };
    // The last extension decides, in either letter case and without the query: index.js.map is
    // JSON, not JavaScript, and style.css?v=1 is CSS. Unknown or absent extensions give
    // application/octet-stream.
    const std::vector<Case> cases{
        {"/index.html", "text/html"},
        {"/assets/index-3f2a.js", "text/javascript"},
        {"/assets/chunk.mjs", "text/javascript"},
        {"/assets/index-9c1b.css", "text/css"},
        {"/logo.png", "image/png"},
        {"/LOGO.PNG", "image/png"},
        {"/photo.JPeG", "image/jpeg"},
        {"/icon.svg", "image/svg+xml"},
        {"/fonts/inter.woff2", "font/woff2"},
        {"/favicon.ico", "image/x-icon"},
        {"/assets/index.js.map", "application/json"},
        {"/a.b/readme", "application/octet-stream"},
        {"/.hidden", "application/octet-stream"},
        {"/archive.xyz", "application/octet-stream"},
        {"/style.css?v=1", "text/css"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_type_for_path(c.path), c.type) << c.path;
}

} // namespace
} // namespace orbisle
