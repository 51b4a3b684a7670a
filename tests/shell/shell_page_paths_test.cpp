/*
 * Checks the rules for paths that the page sends with its commands. page_paths pulls the paths out
 * of a command's arguments and says whether files of the sync folders count too; check_page_path
 * then compares a path with those the window handed over and, if given, with the sync roots. The
 * last two tests cover opens_with_application, which judges a file name, and dialog_text, which
 * makes text fit to show in a dialog.
 */
#include "window/shell_page_paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orbisle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(PagePaths, NamesThePathsOfTheCommandsThatReadOrOpenLocalFiles)
{
    // Flattens the result into one string: "none" when page_paths gives nothing, else "sync:" or
    // "handed:" and the paths, each ended by a semicolon.
    const auto named = [](std::string_view command, const Json& args) -> std::string {
        const auto found = page_paths(command, args);
        if (!found)
            return "none";
        std::string text = found->sync_folders_too ? "sync:" : "handed:";
        for (const auto& path : found->paths)
            text += path + ";";
        return text;
    };
    EXPECT_EQ(named("import_files", {{"siteId", "s"}, {"paths", {"/a", "/b c"}}}), "handed:/a;/b c;");
    // An empty list is still a well-formed argument, so the result is "handed:" without paths and
    // not "none".
    EXPECT_EQ(named("import_files", {{"siteId", "s"}, {"paths", Json::array()}}), "handed:");
    EXPECT_EQ(named("replace_remote", {{"replacementPath", "/x.jpg"}}), "sync:/x.jpg;");
    EXPECT_EQ(named("desktop.open_path", {{"path", "/x"}}), "sync:/x;");
    EXPECT_EQ(named("desktop.reveal_path", {{"path", "/x"}}), "sync:/x;");
    // Arguments of the wrong shape are the command's own to refuse.
    EXPECT_EQ(named("import_files", {{"paths", {"/a", 5}}}), "none");
    EXPECT_EQ(named("import_files", {{"paths", "/a"}}), "none");
    EXPECT_EQ(named("replace_remote", {{"replacementPath", 5}}), "none");
    EXPECT_EQ(named("list_media", {{"siteId", "/etc/passwd"}}), "none");
    // The command takes an address, not a path, so page_paths leaves it alone even when the
    // address is a file URL.
    EXPECT_EQ(named("desktop.open_url", {{"url", "file:///etc/passwd"}}), "none");
}

// A path outside both what the window handed over and the sync folders is
// refused, also when a link or ".." inside a sync folder leads there.
TEST(PagePaths, OnlyHandedPathsAndFilesOfASyncFolderAreAccepted)
{
    TempDir dir;
    const fs::path sync = dir / "sync";
    write_file(sync / "photo.jpg", "in the folder");
    write_file(dir / "secret.txt", "outside");
    write_file(dir / "picked.jpg", "chosen in the picker");
    fs::create_symlink(dir / "secret.txt", sync / "link.jpg");
    // The empty and the missing root come first, so the check must pass over both and still reach
    // the real sync folder.
    const std::vector<std::string> roots{"", (dir / "gone").string(), sync.string()};

    // Answers come as JSON: a string adds one path and an array adds its strings. The number 7 and
    // the null must be passed over without harm.
    HandedPaths handed;
    handed.add_answer(Json((dir / "picked.jpg").string()));
    handed.add_answer(Json::array({(dir / "dropped").string(), 7}));
    handed.add_answer(Json(nullptr));

    const struct {
        fs::path path;
        bool handed_only;
        bool sync_too;
    } cases[] = {
        {dir / "picked.jpg", true, true},
        {dir / "dropped", true, true}, // need not exist: the command says what is missing
        {sync / "photo.jpg", false, true},
        {sync, false, true}, // the sync folder itself ("Open Folder")
        {sync / ".." / "secret.txt", false, false},
        {sync / "link.jpg", false, false},
        {dir / "secret.txt", false, false},
        {"/etc/passwd", false, false},
        {dir / "picked.jpg/", false, false}, // not the text that was handed
    };
    for (const auto& c : cases) {
        // Each path is checked twice. Without roots, handed paths alone are accepted; with roots,
        // files of the sync folder pass as well.
        EXPECT_EQ(check_page_path(c.path.string(), handed, std::nullopt).has_value(), c.handed_only) << c.path;
        EXPECT_EQ(check_page_path(c.path.string(), handed, roots).has_value(), c.sync_too) << c.path;
    }
    const auto refused = check_page_path((dir / "secret.txt").string(), handed, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Refused: the page may only use files chosen or dropped in this window (" +
                                           (dir / "secret.txt").string() + ").");
}

TEST(PagePaths, OnlyImagesTheAppShowsOpenWithAnApplication)
{
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.gif", "e.webp", "f.avif"})
        EXPECT_TRUE(opens_with_application(name)) << name;
    // The first name holds a right-to-left override, so it is displayed as invoiceraj.jpg although
    // its extension is .jar. The name .jpg has no extension at all, and in x.jpg.exe the last one
    // counts.
    for (const char* name : {"invoice\u202egpj.jar", "x.jar", "x.desktop", "x.sh", "x.html", "x.svg", "x.pdf",
                             "x", "x.jpg.exe", ".jpg"})
        EXPECT_FALSE(opens_with_application(name)) << name;
}

TEST(DialogText, ShowsWhatTheTextSaysOnOneLineAndCapped)
{
    // Line breaks and tabs become one space each, so \r\n leaves two spaces. Other control
    // characters, direction marks, zero-width characters and broken bytes become U+FFFD, which
    // keeps them visible; accented letters and the euro sign pass unchanged.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"Move photo.jpg to WordPress trash?", "Move photo.jpg to WordPress trash?"},
        {"Move invoice\u202egpj.jar to trash?", "Move invoice\ufffdgpj.jar to trash?"},
        {"a\u200bb\u2066c\ufeffd", "a\ufffdb\ufffdc\ufffdd"},
        {"two\nlines\r\nand\ttab", "two lines  and tab"},
        {"bell\x07 del\x7f c1\u0085", "bell\ufffd del\ufffd c1\ufffd"},
        {"bad \xff byte", "bad \ufffd byte"},
        {"\u00e9t\u00e9 \u20ac", "\u00e9t\u00e9 \u20ac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialog_text(c.text), c.expected) << c.text;

    // Cut after whole characters: the limit counts characters, not bytes.
    EXPECT_EQ(dialog_text("\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u00e9\u2026");
    // A text of exactly the limit is not cut and gets no ellipsis.
    EXPECT_EQ(dialog_text("abc", 3), "abc");
    // The default limit is 600 characters. The ellipsis comes on top and takes three bytes in
    // UTF-8, so 5000 letters shrink to 603 bytes.
    EXPECT_EQ(dialog_text(std::string(5000, 'n')).size(), 600u + 3u);
}

} // namespace
} // namespace orbisle
