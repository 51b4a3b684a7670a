/*
 * Turns a replacement image into a temporary file whose extension matches the current attachment,
 * or reports that no change is needed. prepare_replacement compares the two lower-cased extensions
 * and picks one of four outcomes: send unchanged, copy under the other JPEG spelling, refuse, or
 * go through convert_image. A conversion starts libvips once per process, opens the source lazily,
 * reduces it for JPEG output, and decodes the pixels only while the encoder writes. Copies and
 * conversions both take their path from temp_replacement_path, which shares the chosen folder with
 * use_replacement_staging_folder under one mutex. Failed output is deleted here; a returned path
 * is the caller's to remove.
 */
#include "files/convert.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"
#include "files/paths.hpp"

#include <vips/vips.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace orbisle {

namespace {

constexpr std::string_view not_convertible = "This image format cannot be converted automatically.";

enum class ImageFormat { Jpeg, Png, Webp };

// Compares exact lower-case text, so "JPG" gives nothing. Callers pass the result of
// replacement_extension or ascii_lower.
std::optional<ImageFormat> format_for(std::string_view extension)
{
    if (extension == "jpg" || extension == "jpeg")
        return ImageFormat::Jpeg;
    if (extension == "png")
        return ImageFormat::Png;
    if (extension == "webp")
        return ImageFormat::Webp;
    return std::nullopt;
}

std::string_view format_name(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::Png:
        return "PNG";
    case ImageFormat::Webp:
        return "WebP";
    }
    return "image";
}

// True only for the two different spellings of JPEG; equal names give false, because
// prepare_replacement has already returned for those.
bool same_format_names(std::string_view a, std::string_view b)
{
    return (a == "jpg" && b == "jpeg") || (a == "jpeg" && b == "jpg");
}

// Drops one GObject reference. unique_ptr calls it only for a non-null pointer, so wrapping a null
// image is harmless.
struct ImageUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

// The text libvips left in its (process-wide) error buffer, lines joined;
// `fallback` when it left none, so a failure never has an empty text.
std::string codec_error(std::string_view fallback)
{
    // vips_error_buffer_copy also clears the buffer, so the next failure does not repeat this
    // text. The copy belongs to GLib's allocator and must go back through g_free.
    std::unique_ptr<char, decltype(&g_free)> buffer(vips_error_buffer_copy(), &g_free);
    std::string text;
    std::string_view rest = buffer ? std::string_view(buffer.get()) : std::string_view();
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = trim_unicode_whitespace(rest.substr(0, end));
        if (!line.empty()) {
            if (!text.empty())
                text += "; ";
            text += line;
        }
        // Skips the line and its newline. With "ab\ncd" the first round has end 2 and removes 3
        // characters; the last has no newline, so end is the full size and the min keeps
        // remove_prefix within range.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return text.empty() ? std::string(fallback) : text;
}

Done start_vips()
{
    // The outcome of the one start attempt is kept for the life of the process: after a failure,
    // later calls return the same text without trying again.
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        if (VIPS_INIT("orbisle") != 0) {
            failure = codec_error("The image library could not be started.");
            return;
        }
        // Loads are keyed by file name in the operation cache; a replaced
        // file under the same name must be read again.
        vips_cache_set_max(0);
    });
    if (!failure.empty())
        return fail(failure);
    return {};
}

// Ends libvips' per-thread state of the calling task thread.
struct VipsThreadEnd {
    ~VipsThreadEnd() { vips_thread_shutdown(); }
};

Result<Image> load(const fs::path& path, ImageFormat format)
{
    // libvips aborts the process on an empty file (its fallback from a
    // failed map asserts) and would wait forever on a pipe, so only
    // non-empty regular files reach it.
    const std::string cannot_decode =
        "Could not decode " + path_text(path) + " as a " + std::string(format_name(format)) + " image";
    std::error_code error;
    // fs::status follows links, so a link to a regular file is accepted and judged by what it
    // points to.
    const fs::file_status status = fs::status(path, error);
    if (error)
        return fail(os_error_text(error));
    if (fs::is_directory(status))
        return fail(os_error_text(std::make_error_code(std::errc::is_a_directory)));
    if (!fs::is_regular_file(status))
        return fail(cannot_decode + ": it is not a regular file.");
    if (fs::file_size(path, error) == 0 && !error)
        return fail(cannot_decode + ": the file is empty.");

    VipsImage* raw = nullptr;
    // fail_on: a truncated or damaged image fails instead of decoding with
    // warnings. Loading reads the header only; pixels come on demand.
    int loaded = -1;
    // The loader follows the format taken from the file's name, so PNG data named .jpg fails here.
    // Sequential access lets the pixels be read once, from top to bottom, which suits the single
    // pass made by save.
    switch (format) {
    case ImageFormat::Jpeg:
        loaded = vips_jpegload(path.c_str(), &raw, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                               VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case ImageFormat::Png:
        loaded = vips_pngload(path.c_str(), &raw, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                              VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case ImageFormat::Webp:
        loaded = vips_webpload(path.c_str(), &raw, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                               VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    }
    // Owned before the result is checked, so an image is released on the failure path as well.
    Image image(raw);
    if (loaded != 0 || !image)
        return fail(codec_error(cannot_decode + "."));

    // Widened to 64 bits before multiplying, so the product is not computed in int. For example,
    // 20000 x 10000 pixels with 3 one-byte bands need 600,000,000 bytes, which is above the limit
    // of 536,870,912 and is refused from the header alone.
    const std::uint64_t width = static_cast<std::uint64_t>(vips_image_get_width(image.get()));
    const std::uint64_t height = static_cast<std::uint64_t>(vips_image_get_height(image.get()));
    const std::uint64_t bands = static_cast<std::uint64_t>(vips_image_get_bands(image.get()));
    const std::uint64_t bytes = width * height * bands * vips_format_sizeof(vips_image_get_format(image.get()));
    if (bytes > decoded_image_limit)
        return fail("Image too large to decode: " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels with " + std::to_string(bands) + " channels need " + std::to_string(bytes) +
                    " bytes, above the limit of " + std::to_string(decoded_image_limit) + " bytes.");
    return image;
}

// 8-bit sRGB, three bands: other colour spaces converted, alpha dropped
// (not blended).
Result<Image> to_jpeg_pixels(Image image)
{
    VipsImage* out = nullptr;
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return fail(codec_error("Could not convert the image to RGB."));
    // The new image holds its own reference to the one it is computed from, so giving up ours here
    // does not cut the lazy pipeline.
    image.reset(out);
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.get(), &out, nullptr) != 0)
            return fail(codec_error("Could not convert the image to 8-bit RGB."));
        image.reset(out);
    }
    // Colour bands come first and alpha last, so an RGBA image with 4 bands keeps bands 0 to 2.
    if (vips_image_get_bands(image.get()) > 3) {
        if (vips_extract_band(image.get(), &out, 0, "n", 3, nullptr) != 0)
            return fail(codec_error("Could not drop the image's alpha channel."));
        image.reset(out);
    }
    return image;
}

// Pulls the pixels through the whole pipeline, so damage in the source's pixel data can surface
// here as a write failure even though load succeeded. The encoder may then leave a partial file,
// which convert_image removes.
Done save(VipsImage* image, const fs::path& path, ImageFormat format)
{
    int status = -1;
    switch (format) {
    case ImageFormat::Jpeg:
        status = vips_jpegsave(image, path.c_str(), "Q", 75, nullptr);
        break;
    case ImageFormat::Png:
        status = vips_pngsave(image, path.c_str(), nullptr);
        break;
    case ImageFormat::Webp:
        status = vips_webpsave(image, path.c_str(), "lossless", TRUE, nullptr);
        break;
    }
    if (status != 0)
        return fail(codec_error("Could not write the image as " + std::string(format_name(format)) + "."));
    return {};
}

} // namespace

std::optional<std::string> replacement_extension(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // Searched after the folders are cut off, so a stop in a folder name does not count.
    // "a.b/photo.final.JPG" gives "jpg", while "a.b/photo" and ".hidden" give nothing, since a
    // leading stop marks a hidden name and not an extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || !is_valid_utf8(extension) || trim_unicode_whitespace(extension).empty())
        return std::nullopt;
    // g_utf8_strdown requires valid UTF-8, which the check above ensures. The length is passed
    // because a string_view need not end in a null character.
    std::unique_ptr<char, decltype(&g_free)> lower(
        g_utf8_strdown(extension.data(), static_cast<gssize>(extension.size())), &g_free);
    return std::string(lower.get());
}

namespace {

// Guards staging_folder and also the static path inside default_staging_folder, which is called
// with this mutex held.
std::mutex staging_mutex;
fs::path staging_folder; // empty: the default folder

std::string errno_text(int error)
{
    return os_error_text(std::error_code(error, std::system_category()));
}

// The process's own folder in the system's temporary folder: a fresh name
// only this user can enter, gone with the process.
Result<fs::path> default_staging_folder()
{
    static fs::path made;
    if (!made.empty())
        return made;
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    // mkdtemp overwrites the X characters in place and creates the folder with mode 0700. The path
    // is stored only on success, so a failed attempt is tried again on the next call.
    std::string pattern = (base / "orbisle-replacements-XXXXXX").native();
    if (!::mkdtemp(pattern.data()))
        return fail(errno_text(errno));
    made = pattern;
    // Registered after the static path was constructed, so at exit this handler runs before that
    // path is destroyed.
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(made, ignored);
    });
    return made;
}

// The user's own file from here on, whatever mode it was written with.
Done keep_private(const fs::path& file)
{
    std::error_code error;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    if (error)
        return fail(os_error_text(error));
    return {};
}

} // namespace

// The new folder is stored only as the last step, so a failure leaves the previous choice in
// force. Everything inside the folder is deleted, which is why the type and owner checks must come
// before the sweep and why the folder must hold nothing else.
Done use_replacement_staging_folder(const fs::path& folder)
{
    std::lock_guard lock(staging_mutex);
    if (folder.empty()) {
        staging_folder.clear();
        return {};
    }
    // An existing entry is no error yet; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("Cannot create the folder for replacement files " + folder.string() + ": " + errno_text(errno));
    // Only a real folder of this user will do; a link could lead elsewhere.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fail("Cannot use the folder for replacement files " + folder.string() + ": " + errno_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return fail("Cannot use the folder for replacement files " + folder.string() +
                    ": it is not a folder of this user");
    // Any group or other permission bit triggers the change: 0755 & 077 is 055, so the mode
    // becomes 0700, while a folder already at 0700 is left alone.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return fail("Cannot use the folder for replacement files " + folder.string() + ": " + errno_text(errno));
    // What a crash left behind; no other program uses this data folder.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
    staging_folder = folder;
    return {};
}

// Only makes up a name; the file itself is created by the caller. The lock is held through the
// first creation of the default folder, so two threads cannot both make one.
Result<fs::path> temp_replacement_path(std::string_view extension)
{
    std::lock_guard lock(staging_mutex);
    const fs::path folder = staging_folder.empty() ? TRY(default_staging_folder()) : staging_folder;
    return folder / ("orbisle-replacement-" + new_uuid() + "." + std::string(extension));
}

// For a current "photo.jpg", "new.JPG" is sent unchanged, "new.jpeg" is copied under a .jpg name,
// and "new.png" is converted if that was allowed.
Result<std::optional<fs::path>> prepare_replacement(std::string_view current_filename,
                                                    const fs::path& replacement_path, Conversion conversion)
{
    const auto target = replacement_extension(current_filename);
    if (!target)
        return fail("Current media filename has no extension.");
    const auto source = replacement_extension(replacement_path.filename().native());
    if (!source)
        return fail("Replacement file has no extension.");
    if (*source == *target)
        return std::nullopt;

    // Both names mean the same format, so the bytes are copied without re-encoding or quality
    // loss, and no approval is needed.
    if (same_format_names(*source, *target)) {
        const fs::path temp = TRY(temp_replacement_path(*target));
        std::error_code error;
        fs::copy_file(replacement_path, temp, error);
        Done copied = error ? fail(os_error_text(error)) : keep_private(temp);
        if (!copied) {
            // The caller receives only the error and never learns the path, so a partial copy has
            // to be removed here.
            remove_temp_file(temp);
            return std::unexpected(copied.error());
        }
        return temp;
    }
    if (conversion != Conversion::Allowed)
        return fail("Replacement must keep the same file extension to preserve existing WordPress post URLs. "
                    "Approve conversion to ." +
                    *target + " or add this as new media instead.");
    if (!format_for(*target) || !format_for(*source))
        return fail(std::string(not_convertible));
    return TRY(convert_image(replacement_path, *target));
}

Result<fs::path> convert_image(const fs::path& source_path, std::string_view target_extension)
{
    const auto output = format_for(ascii_lower(target_extension));
    if (!output)
        return fail(std::string(not_convertible));
    const auto source_extension = replacement_extension(source_path.filename().native());
    const auto input = source_extension ? format_for(*source_extension) : std::nullopt;
    if (!input)
        return fail(std::string(not_convertible));

    TRY(start_vips());
    // Declared before the image so that it is destroyed after it: the image is released first,
    // then the thread's libvips state ends, on early returns too.
    const VipsThreadEnd thread_end;
    Image image = TRY(load(source_path, *input));
    if (*output == ImageFormat::Jpeg)
        image = TRY(to_jpeg_pixels(std::move(image)));

    const fs::path temp = TRY(temp_replacement_path(ascii_lower(target_extension)));
    // Decoding happens here, while the encoder pulls the pixels.
    Done saved = save(image.get(), temp, *output);
    // Permissions are narrowed once the encoder has finished; until then the staging folder,
    // closed to other users, shields the file.
    if (saved)
        saved = keep_private(temp);
    if (!saved) {
        remove_temp_file(temp);
        return std::unexpected(saved.error());
    }
    return temp;
}

// Takes the optional that prepare_replacement yields, so callers can pass it on without checking
// whether a temporary file was made.
void remove_temp_file(const std::optional<fs::path>& path)
{
    if (!path)
        return;
    std::error_code ignored;
    fs::remove(*path, ignored);
}

} // namespace orbisle
