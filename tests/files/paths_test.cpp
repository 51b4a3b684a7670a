/*
 * Checks the helpers that turn names from a site into local names, compare paths, read metadata,
 * hash files and find MIME types. The tests on names and path text are tables of input and
 * expected result over paths that need not exist; those on metadata, folders, links and hashing
 * write real files into a temporary folder of their own. A site's name comes out usable or as a
 * default name, while a lookup that finds nothing gives an empty result or an error text.
 */
#include "files/hash.hpp"
#include "files/mime.hpp"
#include "files/paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace orbisle;
using orbisle::testing::TempDir;
using orbisle::testing::write_file;

namespace {

// safe_file_name

TEST(SafeFileName, KeepsOnlyAUsableLastComponent)
{
    // Trailing separators and a final "." fall away, so "2024/05/" gives "05" and "a/." gives "a".
    // A final ".." is not resolved: "a/../.." gives the default name, as a blank or undecodable
    // component does.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"/2024/05/photo.jpg", "photo.jpg"},
        {"photo.jpg", "photo.jpg"},
        {"", "media-file"},
        {"/", "media-file"},
        {"///", "media-file"},
        {"a/  ", "media-file"},
        {"a/\u3000", "media-file"},       // ideographic space is blank too
        {"a/ b.jpg", " b.jpg"},           // kept untrimmed
        {"2024/05/", "05"},               // trailing separator ignored
        {"a/.", "a"},
        {".", "media-file"},
        {"..", "media-file"},
        {"a/../..", "media-file"},
        {"../../etc/passwd", "passwd"},
        {"a/\xff\xfe.jpg", "media-file"}, // not UTF-8
        {"fotó.jpg", "fotó.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_file_name(c.text), c.expected) << '"' << c.text << '"';
}

// A site names files; none of its names may hide a file, smuggle control
// characters, take the trash mirror's name or overflow the file system.
TEST(SafeFileName, NamesFromASiteAreMadeHarmless)
{
    // Names are held to 255 bytes. With ".jpg" the stem is cut to 251, and 251 + 4 makes 255. The
    // ending of 41 bytes in the last case is not kept: its expected value is the first 255 bytes,
    // all of them "a".
    const std::string long_stem(300, 'a');
    // Only the first dot of a name is replaced, so "..jpg" becomes "_.jpg". The trash name is
    // matched in any case but only as the whole name, which lets "trash.jpg" and "Trash2" through.
    // The length 7 given to std::string keeps the zero byte, where a plain literal would end.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"2026/03/.bash_login", "_bash_login"},
        {".htaccess", "_htaccess"},
        {"..jpg", "_.jpg"},
        {"a/.", "a"},
        {"trash", "_trash"},
        {"2026/03/Trash", "_Trash"},
        {"TRASH", "_TRASH"},
        {"trash.jpg", "trash.jpg"},
        {"Trash2", "Trash2"},
        {std::string("a\0b.jpg", 7), "a_b.jpg"},
        {"a\nb\tc\x7f.jpg", "a_b_c_.jpg"},
        {"a\u0085b.jpg", "a_b.jpg"},   // C1 control (next line)
        {"\x01.jpg", "_.jpg"},
        {"ab\u00e9.jpg", "ab\u00e9.jpg"}, // C3 A9, not a control character
        // Format characters make a name show as something else.
        {"invoice\u202egpj.jar", "invoice_gpj.jar"},
        {"a\u200bb\u200fc\u202ad\u2066e\u2069f\ufeff.png", "a_b_c_d_e_f_.png"},
        {"\u2067.jpg", "_.jpg"},
        {"\u2010\u2070\u202f.jpg", "\u2010\u2070\u202f.jpg"}, // neighbours that are not format characters
        {long_stem + ".jpg", std::string(251, 'a') + ".jpg"},
        {long_stem, std::string(255, 'a')},
        {long_stem + "." + std::string(40, 'e'), (long_stem + "." + std::string(40, 'e')).substr(0, 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_file_name(c.text), c.expected) << '"' << c.text << '"';

    // Cut on a character boundary: two-byte characters after an even count
    // of ASCII bytes leave one byte that no whole character fits.
    std::string wide = "ab";
    for (int i = 0; i < 200; ++i)
        wide += "\u00e9";
    // 255 less 4 for ".png" leaves 251 bytes, and "ab" takes 2 of them. Of the 249 left, 124
    // two-byte characters fill 248, so the name ends up at 2 + 248 + 4 = 254.
    const std::string cut = safe_file_name(wide + ".png");
    EXPECT_EQ(cut, "ab" + [] { std::string e; for (int i = 0; i < 124; ++i) e += "\u00e9"; return e; }() + ".png");
    EXPECT_EQ(cut.size(), 254u);
}

TEST(SafeFileName, SitePathsNeverLeaveTheFolder)
{
    const fs::path root = "/sync/site";
    for (const std::string relative : {"../../etc/passwd", "..", "a/../..", "/..", "../"}) {
        const fs::path local = local_path_for(root, relative);
        EXPECT_EQ(local.parent_path(), root) << relative;
        const fs::path trash = trash_path_for(root, relative);
        EXPECT_EQ(trash.parent_path(), root / "Trash") << relative;
    }
    EXPECT_EQ(local_path_for(root, "2024/05/photo.jpg"), root / "photo.jpg");
    EXPECT_EQ(trash_path_for(root, "2024/05/photo.jpg"), root / "Trash" / "photo.jpg");
}

// Component comparisons

TEST(LocalTrash, MatchesWholeComponentsOnly)
{
    const fs::path root = "/sync/site";
    // Only a folder spelled exactly "Trash" and directly below the root counts. "/sync/site2"
    // begins with the same text as the root but ends in another component.
    const struct {
        fs::path path;
        bool in_trash;
    } cases[] = {
        {"/sync/site/Trash/photo.jpg", true},
        {"/sync/site/Trash/2024/photo.jpg", true},
        {"/sync/site//Trash/photo.jpg", true},
        {"/sync/site/photo.jpg", false},
        {"/sync/site/Trash2/photo.jpg", false},
        {"/sync/site/trash/photo.jpg", false},
        {"/sync/site/albums/Trash/photo.jpg", false},
        {"/sync/site2/Trash/photo.jpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_in_local_trash(root, c.path), c.in_trash) << c.path;
    EXPECT_TRUE(is_in_local_trash("/sync/site/", "/sync/site/Trash/a.jpg"));
}

// The comparisons read components off the text; the platform's own path
// parsing is the reference, over odd spellings of the same folders.
TEST(ComponentComparisons, AgreeWithThePlatformsPathParsing)
{
    // Empty parts, as after a trailing separator, are dropped, and so is each "." but a leading
    // one: "/sync/./site/." gives "/", "sync", "site", while "./sync/site" keeps its "." and
    // differs from "sync/site". A ".." stays as it is, so nothing is resolved here.
    const auto parts = [](const fs::path& path) {
        std::vector<std::string> found;
        for (const auto& part : path) {
            // The library keeps a path of only separators ("///") as one
            // component; it is the root all the same.
            const bool root = !part.empty() && part.native().find_first_not_of('/') == std::string::npos;
            if (!part.empty() && !(part == "." && !found.empty()))
                found.push_back(root ? "/" : part.native());
        }
        return found;
    };
    // The sizes are compared first because std::equal reads as many parts of the path as the
    // folder has. A folder without parts, from an empty root, is the start of every path.
    const auto starts_with = [&](const fs::path& path, const fs::path& folder) {
        const auto inner = parts(path);
        const auto outer = parts(folder);
        return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
    };
    const std::vector<std::string> roots = {"/sync/site", "/sync/site/", "//sync//site//", "/sync/./site/.",
                                            "sync/site", "./sync/site", "/", ".", ""};
    const std::vector<std::string> paths = {
        "/sync/site/a.jpg", "/sync/site/Trash/a.jpg", "//sync/site/./Trash//a.jpg", "/sync/site/Trash",
        "/sync/site/Trash/", "/sync/site", "/sync/site/", "/sync/sites/a.jpg", "/sync", "sync/site/Trash/x/y.jpg",
        "./sync/site/a.jpg", "/sync/site/../site/a.jpg", "/sync/site/.hidden", "/Trash/a.jpg", "Trash/a.jpg",
        "/", ".", "", "///"};
    for (const auto& root : roots) {
        for (const auto& path : paths) {
            SCOPED_TRACE("root \"" + root + "\", path \"" + path + "\"");
            EXPECT_EQ(starts_with_components(path, root), starts_with(path, root));
            // For an empty root this is the relative path "Trash", so "Trash/a.jpg" counts as in
            // the trash there.
            EXPECT_EQ(is_in_local_trash(root, path), starts_with(path, fs::path(root) / "Trash"));
            // Stays without a value for a path outside the root; the root itself gives an empty
            // text instead.
            std::optional<std::string> relative;
            if (starts_with(path, root)) {
                const auto inner = parts(path);
                relative = "";
                // Skips as many parts as the root has. Root "/sync/site" has three, so
                // "//sync/site/./Trash//a.jpg" leaves "Trash" and "a.jpg", joined to
                // "Trash/a.jpg".
                for (std::size_t i = parts(root).size(); i < inner.size(); ++i)
                    *relative += (relative->empty() ? "" : "/") + inner[i];
            }
            EXPECT_EQ(relative_path_of(root, path), relative);
        }
    }
}

TEST(RelativePath, JoinsComponentsBelowTheRoot)
{
    EXPECT_EQ(relative_path_of("/sync/site", "/sync/site/albums/2024/a.jpg"), "albums/2024/a.jpg");
    EXPECT_EQ(relative_path_of("/sync/site/", "/sync/site/a.jpg"), "a.jpg");
    EXPECT_EQ(relative_path_of("/sync/site", "/sync/site"), "");
    EXPECT_EQ(relative_path_of("/sync/site", "/sync/site2/a.jpg"), std::nullopt);
    EXPECT_EQ(relative_path_of("/sync/site", "/sync"), std::nullopt);
    // The invalid byte becomes the replacement character, so this text no longer names the file on
    // disk.
    EXPECT_EQ(relative_path_of("/sync/site", "/sync/site/b\xff.jpg"), "b\uFFFD.jpg");
}

TEST(PathText, ReplacesInvalidBytes)
{
    EXPECT_EQ(path_text("/sync/fotó.jpg"), "/sync/fotó.jpg");
    // C3 opens a two-byte character but a dot follows, so it is invalid by itself and gets its own
    // replacement, and the dot is kept.
    EXPECT_EQ(path_text(fs::path("/sync/a\xff\xc3.jpg")), "/sync/a\uFFFD\uFFFD.jpg");
}

TEST(UnscaledPath, OnlyForScaledNamesWithExtension)
{
    // The suffix is looked for before the last dot, with its hyphen and in lower case, so
    // "a.b-scaled.png" loses only "-scaled" and "scaled.jpg" is left alone.
    const struct {
        fs::path path;
        std::optional<fs::path> expected;
    } cases[] = {
        {"/s/photo-scaled.jpg", fs::path("/s/photo.jpg")},
        {"/s/a.b-scaled.png", fs::path("/s/a.b.png")},
        {"/s/fotó-scaled.jpg", fs::path("/s/fotó.jpg")},
        {"/s/scaled.jpg", std::nullopt},
        {"/s/photo-scaled", std::nullopt},
        {"/s/photo-SCALED.jpg", std::nullopt},
        {"/s/-scaled.jpg", std::nullopt}, // would name the hidden ".jpg"
        {"/s/photo-scaled.\xff", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unscaled_path(c.path), c.expected) << c.path;
}

TEST(NumberedVariant, KeepsTheExtensionAndFallsBackToDefaultStem)
{
    EXPECT_EQ(numbered_variant("/s/photo.jpg", 1), fs::path("/s/photo-1.jpg"));
    EXPECT_EQ(numbered_variant("/s/a.tar.gz", 2), fs::path("/s/a.tar-2.gz"));
    EXPECT_EQ(numbered_variant("/s/report", 1), fs::path("/s/report-1"));
    EXPECT_EQ(numbered_variant("/s/\xff\xfe.jpg", 1), fs::path("/s/media-file-1.jpg"));
    // A name at the length limit stays within it.
    const fs::path longest = "/s/" + std::string(251, 'a') + ".jpg";
    // 251 + 3 for "-12" + 4 for ".jpg" would be 258 bytes, so the stem gives up three and keeps
    // 248.
    EXPECT_EQ(numbered_variant(longest, 12), fs::path("/s/" + std::string(248, 'a') + "-12.jpg"));
}

TEST(ImportableName, SkipsHiddenThumbsDbAndInvalidNames)
{
    EXPECT_FALSE(is_importable_name(".hidden.jpg"));
    EXPECT_FALSE(is_importable_name("Thumbs.db"));
    EXPECT_FALSE(is_importable_name("bad\xff.jpg"));
    EXPECT_TRUE(is_importable_name("thumbs.db"));
    EXPECT_TRUE(is_importable_name("photo.jpg"));
}

// File metadata

TEST(FileMetadata, SizeAndModificationTime)
{
    TempDir dir;
    const fs::path file = dir / "a.txt";
    write_file(file, "hello");
    struct utimbuf times{};
    times.actime = 1772373909; // 2026-03-01T14:05:09Z
    times.modtime = 1772373909;
    ASSERT_EQ(::utime(file.c_str(), &times), 0);

    // Qualified because an unqualified call with a std::filesystem::path argument would also find
    // std::filesystem::file_size.
    EXPECT_EQ(orbisle::file_size(file), 5u);
    EXPECT_EQ(file_modified_at(file), "2026-03-01T14:05:09Z");
    EXPECT_EQ(orbisle::file_size(dir / "missing"), std::nullopt);
    EXPECT_EQ(file_modified_at(dir / "missing"), std::nullopt);
}

TEST(EnsureParentDir, CreatesFoldersOrGivesTheSystemText)
{
    TempDir dir;
    ASSERT_TRUE(ensure_parent_dir(dir / "a" / "b" / "c.jpg"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    // A bare name has no parent folder, so there is nothing to create and the call succeeds.
    EXPECT_TRUE(ensure_parent_dir("c.jpg"));

    write_file(dir / "file", "x");
    const Done blocked = ensure_parent_dir(dir / "file" / "sub" / "c.jpg");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "Not a directory");
}

TEST(SameFile, ResolvesLinksAndNeedsBothToExist)
{
    TempDir dir;
    write_file(dir / "a.jpg", "x");
    fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
    EXPECT_TRUE(same_file(dir / "a.jpg", dir / "link.jpg"));
    fs::create_directory(dir / "sub");
    EXPECT_TRUE(same_file(dir / "a.jpg", dir / "sub" / ".." / "a.jpg"));
    EXPECT_FALSE(same_file(dir / "a.jpg", dir / "b.jpg"));
    // Equal text is not enough: the files are looked up on disk, and a missing one is not even the
    // same as itself.
    EXPECT_FALSE(same_file(dir / "b.jpg", dir / "b.jpg"));
}

// Hashing

TEST(HashFile, KnownDigestsAcrossReadBoundaries)
{
    TempDir dir;
    write_file(dir / "empty", "");
    write_file(dir / "abc", "abc");
    // Published SHA-256 values, so these two checks do not lean on hash_bytes, which the next ones
    // compare against.
    EXPECT_EQ(hash_file(dir / "empty"),
              "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash_file(dir / "abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A file longer than one read gives the same digest as hashing it whole.
    std::string big(hash_read_size * 3 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 7);
    write_file(dir / "big", big);
    EXPECT_EQ(hash_file(dir / "big"), hash_bytes(big));

    // 100 is no multiple of SHA-256's 64-byte block, so the first update leaves 36 bytes over that
    // must be joined to the next.
    Sha256 pieces;
    pieces.update(std::string_view(big).substr(0, 100));
    pieces.update(std::string_view(big).substr(100));
    EXPECT_EQ(pieces.finish(), hash_bytes(big));
}

TEST(HashFile, FailsWithTheSystemText)
{
    TempDir dir;
    const auto missing = hash_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    const auto folder = hash_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "Is a directory");
    // A plain open of a pipe for reading blocks until someone opens it for writing, so a hash_file
    // that did so would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const auto pipe = hash_file(dir / "pipe"); // must not wait for a writer
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().message, path_text(dir / "pipe") + " is not a file.");
}

// MIME types

TEST(MimeTypes, CommonExtensionsFromTheMaintainedTable)
{
    const struct {
        std::string extension;
        std::optional<std::string> type;
    } cases[] = {
        {"jpg", "image/jpeg"},       {"JPEG", "image/jpeg"}, {"png", "image/png"},
        {"webp", "image/webp"},      {"gif", "image/gif"},   {"svg", "image/svg+xml"},
        {"mp4", "video/mp4"},        {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},       {"pdf", "application/pdf"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"nosuchext", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mime_type_for_extension(c.extension), c.type) << c.extension;

    EXPECT_EQ(mime_type_for_path("/s/Photo.JPG"), "image/jpeg");
    EXPECT_EQ(mime_type_for_path("/s/README"), std::nullopt);
    // By the rules of std::filesystem ".png" is a stem without an extension, and the extension of
    // "photo." is a lone dot; neither leads to a type.
    EXPECT_EQ(mime_type_for_path("/s/.png"), std::nullopt);
    EXPECT_EQ(mime_type_for_path("/s/photo."), std::nullopt);
}

} // namespace
