/*
 * Writes and reads back the small text file that ties a folder to one site. Writing stores a
 * two-line note followed by a line with the site's id. Reading opens the same path, turns away
 * what is not a small regular file, then searches the text for that exact line. Absence and a
 * foreign marker are ordinary answers; other system errors become failures.
 */
#include "files/folder_marker.hpp"

#include "files/atomic_write.hpp"
#include "files/paths.hpp"
#include "files/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace orbisle {

namespace {

// A marker is a few lines; anything bigger is not one of ours.
constexpr std::size_t marker_size_limit = 4096;

// Shared by writing and reading: with another prefix, markers already on disk would read as
// `other`.
constexpr std::string_view site_line_prefix = "site ";

} // namespace

fs::path folder_marker_path(const fs::path& local_root)
{
    return local_root / folder_marker_name;
}

std::string folder_marker_text(std::string_view site_id)
{
    std::string text =
        "Orbisle Companion keeps this folder in step with a WordPress site.\n"
        "Keep this file: without it the folder is taken for an unplugged drive and is not synced.\n";
    text += site_line_prefix;
    text += site_id;
    text += '\n';
    return text;
}

Done write_folder_marker(const fs::path& local_root, std::string_view site_id)
{
    TRY(write_file_atomically(folder_marker_path(local_root), folder_marker_text(site_id)));
    return {};
}

Result<FolderMarker> read_folder_marker(const fs::path& local_root, std::string_view site_id)
{
    const fs::path path = folder_marker_path(local_root);
    // Not through a link, and without waiting on a pipe put in its place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const std::error_code error(errno, std::system_category());
        if (means_absent(error))
            return FolderMarker::none;
        // O_NOFOLLOW makes open fail this way when the marker itself is a link.
        if (error == std::errc::too_many_symbolic_link_levels)
            return FolderMarker::other;
        return fail("Could not read " + path_text(path) + ": " + os_error_text(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return fail("Could not read " + path_text(path) + ": " +
                    os_error_text(std::error_code(errno, std::system_category())));
    // Checked on the open descriptor, so it describes the very file read below. 4096 bytes still
    // pass, 4097 do not.
    if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > marker_size_limit)
        return FolderMarker::other;

    std::string text(marker_size_limit + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t count = ::read(fd, text.data() + length, text.size() - length);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail("Could not read " + path_text(path) + ": " +
                        os_error_text(std::error_code(errno, std::system_category())));
        }
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    text.resize(length);
    std::string line(site_line_prefix);
    line += site_id;
    line += '\n';
    // The whole line has to match: for id "12", "site 123" fails at the closing newline, and "my
    // site 12" fails for want of a newline before "site". The first test covers a marker that
    // starts with the line.
    const bool names_site = text.starts_with(line) || text.find("\n" + line) != std::string::npos;
    return names_site ? FolderMarker::mine : FolderMarker::other;
}

} // namespace orbisle
