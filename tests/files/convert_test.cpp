/*
 * Checks how a replacement file for a media item is made ready: sent as it is, copied under
 * another extension, converted to another image format, or refused. `prepare_replacement` answers
 * with an error, with success and no path (use the original), or with the path of a staged file
 * that `remove_temp_file` later deletes. The tests write small images with libvips, run the
 * conversion and open the result again to compare bands, format and pixels. The staging folder is
 * a setting of the whole process, so the fixture sets it before each test and resets it
 * afterwards, and libvips has to be started before the first image is made.
 */
#include "files/convert.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using namespace orbisle;
using orbisle::testing::read_file;
using orbisle::testing::TempDir;
using orbisle::testing::write_file;

namespace {

// The extension named in the text is that of the current media file, since that is what existing
// addresses depend on.
const std::string keep_extension_png =
    "Replacement must keep the same file extension to preserve existing WordPress post URLs. "
    "Approve conversion to .png or add this as new media instead.";

// A VipsImage is a counted GObject, so it is released with `g_object_unref`, not `delete`.
// `unique_ptr` skips the deleter for null, so an image that failed to load needs no special care.
struct ImageUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

// Pixels of a small image with a pattern in every band; alpha stays above 0
// so that lossless WebP keeps the colour under it.
std::vector<unsigned char> pattern(int width, int height, int bands)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * bands));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b) {
                // The bands of a pixel lie next to each other, row after row. With width 32 and 3
                // bands, x 1, y 2, band 1 lands at (2 * 32 + 1) * 3 + 1 = 196.
                const auto i = static_cast<std::size_t>((y * width + x) * bands + b);
                // Alpha runs from 1 to 255 because the remainder of 255 is at most 254. The other
                // bands use the whole byte: x 1, y 2, band 1 gives 13 + 58 + 71 = 142.
                pixels[i] = static_cast<unsigned char>(b == 3 ? 1 + (x * 7 + y) % 255 : (x * 13 + y * 29 + b * 71) % 256);
            }
    return pixels;
}

Image from_pixels(const std::vector<unsigned char>& pixels, int width, int height, int bands)
{
    // The copying variant is used so that the image does not depend on `pixels`, which is often a
    // temporary of the caller.
    Image image(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands,
                                                VIPS_FORMAT_UCHAR));
    EXPECT_TRUE(image);
    return image;
}

void save_as(VipsImage* image, const fs::path& path)
{
    // libvips picks the file format from the suffix of the path; the final null ends the list of
    // options.
    ASSERT_EQ(vips_image_write_to_file(image, path.c_str(), nullptr), 0) << vips_error_buffer();
}

Image open_image(const fs::path& path)
{
    // Opening may read no more than the header, with pixels decoded on demand. An image returned
    // from here does not yet prove that the file is complete.
    Image image(vips_image_new_from_file(path.c_str(), nullptr));
    EXPECT_TRUE(image) << vips_error_buffer();
    return image;
}

std::vector<unsigned char> pixels_of(VipsImage* image)
{
    std::size_t size = 0;
    // Decodes the whole image into a buffer allocated by libvips, which has to be given back with
    // `g_free` once it has been copied.
    void* data = vips_image_write_to_memory(image, &size);
    std::vector<unsigned char> pixels(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    g_free(data);
    return pixels;
}

std::string loader_of(const fs::path& path)
{
    // The loader is found by looking at the content, not the suffix, so this shows what a
    // converted file really is. Null, for content nobody recognises, becomes an empty string.
    const char* loader = vips_foreign_find_load(path.c_str());
    return loader ? loader : "";
}

// Conversions write to the staging folder; each test gets its own so that
// it can check what was left there.
class Conversions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("test_files"), 0); }

    void SetUp() override { ASSERT_TRUE(use_replacement_staging_folder(temp)); }
    // Resets the setting while `dir` still exists, so that later code does not stage files in a
    // folder that is about to be deleted.
    void TearDown() override { ASSERT_TRUE(use_replacement_staging_folder({})); }

    std::size_t temp_files() const
    {
        // Iterating over a missing folder throws, so a count of 0 also says that the staging
        // folder is still there.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(temp), fs::directory_iterator()));
    }

    fs::path convert(const std::string& current, const fs::path& replacement)
    {
        // The result is an error, an empty optional or a path, hence the two levels checked below.
        // An empty path is returned in the first two cases, since ASSERT cannot be used in a
        // function with a return value.
        const auto result = prepare_replacement(current, replacement, Conversion::Allowed);
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        if (!result || !*result)
            return {};
        EXPECT_EQ((*result)->parent_path(), temp);
        EXPECT_TRUE((*result)->filename().native().starts_with("orbisle-replacement-"));
        return **result;
    }

    // Has to stay above `temp`, whose initial value is built from it: members are initialised in
    // the order of their declaration.
    TempDir dir;
    fs::path temp = dir / "tmp";
};

TEST(ReplacementExtension, LowerCasedTextAfterTheLastFullStop)
{
    // Lower-casing goes beyond ASCII, as "ÉPS" shows. A full stop at the very start makes a hidden
    // name and not an extension, one in a folder name does not count, and a blank or invalid UTF-8
    // after the last full stop gives no extension either.
    const struct {
        std::string name;
        std::optional<std::string> extension;
    } cases[] = {
        {"photo.JPG", "jpg"},     {"a.tar.GZ", "gz"},     {"dir/photo.Png", "png"},
        {"photo.ÉPS", "éps"},     {"photo", std::nullopt}, {".png", std::nullopt},
        {"photo.", std::nullopt}, {"photo. ", std::nullopt}, {"dir.d/file", std::nullopt},
        {"photo.\xff", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replacement_extension(c.name), c.extension) << c.name;
}

TEST_F(Conversions, DecisionsBeforeAnyConversion)
{
    // The paths do not exist, so these answers have to come from the names and the approval alone.
    // The same pair of clip.mp4 and clip.mov shows the order of the checks: without approval the
    // extension is the complaint, with approval it is the format that cannot be converted.
    const struct {
        std::string current;
        fs::path replacement;
        Conversion conversion;
        std::string message; // empty: sent unchanged
    } cases[] = {
        {"photo.JPG", "/in/new.jpg", Conversion::NotAllowed, ""},
        {"photo.webp", "/in/new.WEBP", Conversion::NotAllowed, ""},
        {"photo", "/in/new.png", Conversion::Allowed, "Current media filename has no extension."},
        {"photo.png", "C:\\new\\README", Conversion::Allowed, "Replacement file has no extension."},
        {"photo.png", "/in/new.jpg", Conversion::NotAllowed, keep_extension_png},
        {"clip.mp4", "/in/clip.mov", Conversion::NotAllowed,
         "Replacement must keep the same file extension to preserve existing WordPress post URLs. "
         "Approve conversion to .mp4 or add this as new media instead."},
        {"clip.mp4", "/in/clip.mov", Conversion::Allowed, "This image format cannot be converted automatically."},
        {"photo.gif", "/in/photo.png", Conversion::Allowed, "This image format cannot be converted automatically."},
        {"photo.png", "/in/photo.gif", Conversion::Allowed, "This image format cannot be converted automatically."},
    };
    for (const auto& c : cases) {
        const auto result = prepare_replacement(c.current, c.replacement, c.conversion);
        if (c.message.empty()) {
            ASSERT_TRUE(result) << c.current;
            // Success without a path tells the caller to send the original file, so no copy is
            // staged for it.
            EXPECT_EQ(*result, std::nullopt) << c.current;
        } else {
            ASSERT_FALSE(result) << c.current;
            EXPECT_EQ(result.error().message, c.message) << c.current;
        }
    }
    EXPECT_EQ(temp_files(), 0u);
}

TEST_F(Conversions, JpgAndJpegAreCopiedWithoutReencoding)
{
    // Not even an image: the bytes travel unchanged and unread.
    write_file(dir / "new.JPG", "jpeg bytes");
    // Both suffixes name the same format, so this passes although conversion is not allowed. The
    // copy is still needed because the file has to carry the extension of the current media name.
    const auto result = prepare_replacement("photo.jpeg", dir / "new.JPG", Conversion::NotAllowed);
    ASSERT_TRUE(result && *result) << (result ? "no file" : result.error().message);
    const fs::path copy = **result;
    EXPECT_EQ(copy.extension(), ".jpeg");
    EXPECT_EQ(copy.parent_path(), temp);
    EXPECT_EQ(read_file(copy), "jpeg bytes");
    remove_temp_file(copy);
    // An absent path is accepted and does nothing, so a caller can hand over the outcome of
    // `prepare_replacement` without checking whether a file was staged.
    remove_temp_file(std::nullopt);
    EXPECT_EQ(temp_files(), 0u);

    const auto missing = prepare_replacement("photo.jpg", dir / "missing.jpeg", Conversion::NotAllowed);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}

// Replacement files never lie loose in the shared temporary folder: they
// are staged in a folder only the user may enter, are the user's alone
// whatever the source's mode, and a folder taken into use at start-up loses
// what a crash left in it.
TEST_F(Conversions, ReplacementsAreStagedPrivatelyAndLeftoversCleared)
{
    // Reduces the mode to its permission bits, so that it can be compared with an octal number
    // such as 0700.
    const auto mode = [](const fs::path& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
    };
    const fs::path staging = dir / "data" / "replacements";
    // The leftovers are a subfolder as well as a file, and the folder starts with a mode open to
    // others. Taking it into use has to clear both and narrow the mode to 0700.
    fs::create_directories(staging / "half-done");
    write_file(staging / "orbisle-replacement-left.png", "from a crash");
    fs::permissions(staging, fs::perms(0755), fs::perm_options::replace);
    ASSERT_TRUE(use_replacement_staging_folder(staging));
    EXPECT_EQ(mode(staging), 0700u);
    EXPECT_TRUE(fs::is_empty(staging));

    write_file(dir / "new.jpg", "jpeg bytes");
    // The source is readable by others, so the 0600 expected of the copy cannot simply have been
    // taken over from it.
    fs::permissions(dir / "new.jpg", fs::perms(0644), fs::perm_options::replace);
    const auto copied = prepare_replacement("photo.jpeg", dir / "new.jpg", Conversion::NotAllowed);
    ASSERT_TRUE(copied && *copied) << (copied ? "no file" : copied.error().message);
    EXPECT_EQ((*copied)->parent_path(), staging);
    EXPECT_EQ(mode(**copied), 0600u);
    remove_temp_file(*copied);

    // Without a folder taken into use, a private one of the process's own.
    ASSERT_TRUE(use_replacement_staging_folder({}));
    const auto fallback = prepare_replacement("photo.jpeg", dir / "new.jpg", Conversion::NotAllowed);
    ASSERT_TRUE(fallback && *fallback) << (fallback ? "no file" : fallback.error().message);
    const fs::path folder = (*fallback)->parent_path();
    // The file must not lie directly in the shared temporary folder; its parent has to be a
    // separate folder with mode 0700.
    EXPECT_NE(folder, fs::temp_directory_path());
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(**fallback), 0600u);
    remove_temp_file(*fallback);

    // A link in the folder's place is refused rather than followed.
    fs::create_directories(dir / "elsewhere");
    // Taking a folder into use empties it, so following this link would delete the contents of the
    // folder it points to.
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    EXPECT_FALSE(use_replacement_staging_folder(dir / "linked"));
}

TEST_F(Conversions, PngWithAlphaToJpegHasThreeBands)
{
    // One colour under alpha that runs from 0 to 255: dropping alpha keeps
    // the colour everywhere, blending would darken or lighten it.
    std::vector<unsigned char> source(40 * 30 * 4);
    // Four bytes per pixel: `i / 4` is the pixel number, so pixel 0 has alpha 0, pixel 255 has
    // alpha 255, and pixel 256 starts again at 0.
    for (std::size_t i = 0; i < source.size(); i += 4) {
        source[i] = 200, source[i + 1] = 100, source[i + 2] = 50;
        source[i + 3] = static_cast<unsigned char>(i / 4 % 256);
    }
    const auto rgba = from_pixels(source, 40, 30, 4);
    save_as(rgba.get(), dir / "new.png");

    const fs::path jpeg = convert("photo.jpg", dir / "new.png");
    EXPECT_EQ(jpeg.extension(), ".jpg");
    EXPECT_EQ(loader_of(jpeg), "VipsForeignLoadJpegFile");
    const auto image = open_image(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(vips_image_get_bands(image.get()), 3);
    EXPECT_EQ(vips_image_get_format(image.get()), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(vips_image_get_width(image.get()), 40);
    EXPECT_EQ(vips_image_get_height(image.get()), 30);

    const auto decoded = pixels_of(image.get());
    ASSERT_EQ(decoded.size(), 40u * 30 * 3);
    // JPEG is lossy, so a difference of 6 is allowed. That is far less than blending would cause:
    // over black, a pixel with alpha 0 would come out as 0 instead of 200.
    for (std::size_t i = 0; i < decoded.size(); i += 3) {
        ASSERT_NEAR(decoded[i], 200, 6) << "pixel " << i / 3;
        ASSERT_NEAR(decoded[i + 1], 100, 6) << "pixel " << i / 3;
        ASSERT_NEAR(decoded[i + 2], 50, 6) << "pixel " << i / 3;
    }
}

TEST_F(Conversions, SixteenBitGreyToJpegIsEightBitRgb)
{
    std::vector<unsigned short> grey(20 * 10);
    // The largest value is 199 * 300 = 59700, so the samples use most of the 16-bit range without
    // wrapping around.
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<unsigned short>(i * 300);
    Image image(vips_image_new_from_memory_copy(grey.data(), grey.size() * 2, 20, 10, 1, VIPS_FORMAT_USHORT));
    ASSERT_TRUE(image);
    // Marks the samples as 16-bit grey, so that libvips reads them against the full range of 65535
    // when it saves the PNG.
    image.get()->Type = VIPS_INTERPRETATION_GREY16;
    save_as(image.get(), dir / "grey.png");

    const auto jpeg = open_image(convert("photo.jpeg", dir / "grey.png"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(vips_image_get_bands(jpeg.get()), 3);
    EXPECT_EQ(vips_image_get_format(jpeg.get()), VIPS_FORMAT_UCHAR);
}

TEST_F(Conversions, JpegToPngKeepsTheDecodedPixels)
{
    const auto rgb = from_pixels(pattern(32, 24, 3), 32, 24, 3);
    save_as(rgb.get(), dir / "new.jpg");

    const fs::path png = convert("photo.png", dir / "new.jpg");
    EXPECT_EQ(png.extension(), ".png");
    EXPECT_EQ(loader_of(png), "VipsForeignLoadPngFile");
    // The reference is the decoded JPEG, not the pattern: saving as JPEG has already altered the
    // pixels, and the conversion answers just for what comes after.
    const auto decoded_jpeg = open_image(dir / "new.jpg");
    const auto decoded_png = open_image(png);
    ASSERT_TRUE(decoded_jpeg && decoded_png);
    EXPECT_EQ(pixels_of(decoded_png.get()), pixels_of(decoded_jpeg.get()));
}

TEST_F(Conversions, LosslessWebpDecodesToTheSamePixels)
{
    const auto source = pattern(33, 17, 4);
    const auto rgba = from_pixels(source, 33, 17, 4);
    save_as(rgba.get(), dir / "new.png");

    const fs::path webp = convert("photo.webp", dir / "new.png");
    EXPECT_EQ(loader_of(webp), "VipsForeignLoadWebpFile");
    const auto decoded = open_image(webp);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(vips_image_get_bands(decoded.get()), 4);
    // Here the pattern itself can be the reference, since neither the PNG in between nor lossless
    // WebP changes a byte.
    EXPECT_EQ(pixels_of(decoded.get()), source);
}

TEST_F(Conversions, DamagedOrMislabelledImagesFailWithTheCodecsText)
{
    const auto rgb = from_pixels(pattern(64, 64, 3), 64, 64, 3);
    save_as(rgb.get(), dir / "real.png");
    save_as(rgb.get(), dir / "real.jpg");
    fs::copy_file(dir / "real.png", dir / "png-named.jpg");
    const std::string jpeg = read_file(dir / "real.jpg");
    write_file(dir / "truncated.jpg", jpeg.substr(0, jpeg.size() / 2));
    const std::string png = read_file(dir / "real.png");
    // The closing IEND chunk takes 12 bytes, so cutting 40 also removes 28 bytes of what stands
    // before it.
    write_file(dir / "truncated.png", png.substr(0, png.size() - 40));
    for (const char* empty : {"empty.webp", "empty.jpg", "empty.png"})
        write_file(dir / empty, "");
    fs::create_directories(dir / "folder.png");
    // Opening a pipe for reading waits until somebody writes to it. The kind of file therefore has
    // to be checked before it is opened, or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.webp").c_str(), 0600), 0);

    const struct {
        const char* current;
        fs::path replacement;
    } cases[] = {
        {"photo.png", dir / "png-named.jpg"}, // content is not sniffed
        {"photo.png", dir / "truncated.jpg"},
        {"photo.jpg", dir / "truncated.png"},
        {"photo.png", dir / "empty.webp"},
        {"photo.png", dir / "empty.jpg"},
        {"photo.jpg", dir / "empty.png"},
        {"photo.jpg", dir / "folder.png"},
        {"photo.jpg", dir / "pipe.webp"}, // would block a reader forever
        {"photo.png", dir / "missing.jpg"},
    };
    for (const auto& c : cases) {
        const auto result = prepare_replacement(c.current, c.replacement, Conversion::Allowed);
        ASSERT_FALSE(result) << c.replacement;
        EXPECT_FALSE(result.error().message.empty()) << c.replacement;
        // libvips ends the entries in its error buffer with a line break; the message must arrive
        // as a single line.
        EXPECT_EQ(result.error().message.find('\n'), std::string::npos) << result.error().message;
    }
    // Some of these files fail after decoding has begun, and even then no half-written output may
    // stay in the staging folder.
    EXPECT_EQ(temp_files(), 0u);
}

// Network order CRC-32 of a PNG chunk (type and data).
std::uint32_t crc32(std::string_view bytes)
{
    // Works bit by bit without a table. `0u - (crc & 1u)` is all ones when the lowest bit is set
    // and zero otherwise, so the polynomial is applied without a branch.
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string be32(std::uint32_t v)
{
    // Highest byte first, as PNG stores its numbers: 12000 is 0x2ee0 and becomes 00 00 2e e0.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string png_chunk(std::string_view type, std::string_view data)
{
    const std::string body = std::string(type) + std::string(data);
    // The length counts the data alone, while the checksum covers the type and the data.
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

long max_resident_kib()
{
    // On Linux this is the peak in KiB. It does not fall when memory is freed, so a short-lived
    // buffer would still show up in a later reading.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(Conversions, HugeImageRefusedFromItsHeaderAlone)
{
    // A 12000 x 12000 RGBA header followed by pixel data that is not even
    // valid: only a decision taken from the header can give the size error.
    const std::string header = be32(12000) + be32(12000) + std::string{8, 6, 0, 0, 0};
    // The checksums are correct, so the file cannot be turned away for a damaged header. In the
    // header, 8 is the bits per sample and 6 the colour type for RGBA, which gives the 4 channels
    // of the message.
    const std::string file = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) +
                             png_chunk("IDAT", std::string(64, '\x55')) + png_chunk("IEND", "");
    write_file(dir / "huge.png", file);

    const long before = max_resident_kib();
    const auto result = prepare_replacement("photo.jpg", dir / "huge.png", Conversion::Allowed);
    ASSERT_FALSE(result);
    // 12000 * 12000 * 4 is 576000000 bytes, and the limit of 536870912 is 512 MiB.
    EXPECT_EQ(result.error().message, "Image too large to decode: 12000x12000 pixels with 4 channels need "
                                      "576000000 bytes, above the limit of 536870912 bytes.");
    EXPECT_LT(max_resident_kib() - before, 64 * 1024); // far from the 550 MiB of pixels
    EXPECT_EQ(temp_files(), 0u);
}

} // namespace
