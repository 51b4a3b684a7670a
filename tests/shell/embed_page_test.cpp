#include "window/shell_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace orbisle {
namespace {

// This program embeds tests/shell/embed_fixture the way the window embeds
// the page: every file must come out byte for byte, whatever its bytes
// (NULs, every byte value, quotes, backslashes, trigraph look-alikes, an empty
// file, a file ending exactly on a line of the generated source).
TEST(PageEmbedding, EveryFileComesOutByteForByte)
{
    const std::filesystem::path folder = ORBISLE_EMBED_FIXTURE_DIR;
    std::map<std::string, std::string> on_disk;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        on_disk["/" + entry.path().lexically_relative(folder).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(on_disk.contains("/bytes.bin"));
    ASSERT_TRUE(on_disk.contains("/empty.txt"));

    std::map<std::string, std::string> embedded;
    for (const auto& asset : embedded_page()) {
        embedded[std::string(asset.path)] = std::string(asset.bytes.begin(), asset.bytes.end());
    }
    EXPECT_EQ(embedded, on_disk);
}

} // namespace
} // namespace orbisle
