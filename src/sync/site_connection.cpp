#include "sync/site_connection.hpp"

#include "context/context.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "files/folder_marker.hpp"
#include "files/paths.hpp"
#include "wp/credential_store.hpp"
#include "wp/plugin_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orbisle {

namespace {

Done create_folder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(ec.message());
    return {};
}

// The canonical form as far as the path exists (the folder may be created
// later); the path as written when even that fails.
std::filesystem::path canonical_or_written(const std::filesystem::path& path)
{
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

std::optional<std::filesystem::path> home_folder()
{
    for (const char* name : {"HOME", "USERPROFILE"})
        if (const char* home = std::getenv(name); home && *home)
            return canonical_or_written(home);
    return std::nullopt;
}

std::string display_name(const Site& site)
{
    const std::string_view name = trim_unicode_whitespace(site.name);
    return name.empty() ? site.url : std::string(name);
}

// An XDG base folder as the environment names it (only an absolute path
// counts), else its usual place in the home folder.
std::optional<std::filesystem::path> base_folder(const char* variable, const std::optional<std::filesystem::path>& home,
                                                 const std::filesystem::path& usual)
{
    if (const char* value = std::getenv(variable); value && *value == '/')
        return canonical_or_written(value);
    if (home)
        return canonical_or_written(*home / usual);
    return std::nullopt;
}

// The folders where programs keep their settings, keys, data and caches,
// and those whose files run or let someone in at the next login.
std::vector<std::filesystem::path> settings_folders(const std::optional<std::filesystem::path>& home)
{
    std::vector<std::filesystem::path> folders;
    const auto config = base_folder("XDG_CONFIG_HOME", home, ".config");
    for (const auto& folder : {config, config ? std::optional(*config / "autostart") : std::nullopt,
                               base_folder("XDG_DATA_HOME", home, ".local/share"),
                               base_folder("XDG_STATE_HOME", home, ".local/state"),
                               base_folder("XDG_CACHE_HOME", home, ".cache")})
        if (folder)
            folders.push_back(*folder);
    if (home)
        for (const char* name : {".local", ".ssh", ".gnupg"})
            folders.push_back(canonical_or_written(*home / name));
    return folders;
}

Done check_folder_against_sites(Context& state, const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, std::filesystem::path>> others;
    {
        auto store = TRY(state.store.lock());
        for (const Site& site : TRY(store->list_sites()))
            others.emplace_back(display_name(site), canonical_or_written(site.local_root));
    }
    const auto home = home_folder();
    return check_sync_folder(canonical_or_written(folder), home, others, settings_folders(home));
}

// Folders of the system: the scan would take in (and the site's word could
// move or delete) files the system needs. None of them may be a sync
// folder or lie inside one; below those that hold only programs and their
// settings no folder may be one either. Below the others (/run/media,
// /dev/shm, /tmp, /var, /srv, /opt) users do keep media and mounted shares.
bool is_system_folder(const std::filesystem::path& folder)
{
    static const char* const system_folders[] = {"/bin", "/boot", "/dev",  "/etc", "/home", "/lib", "/lib32",
                                                 "/lib64", "/libx32", "/opt", "/proc", "/root", "/run", "/sbin",
                                                 "/srv", "/sys", "/tmp", "/usr", "/var"};
    static const char* const program_trees[] = {"/bin",  "/boot", "/etc", "/lib", "/lib32", "/lib64",
                                                "/libx32", "/proc", "/sbin", "/sys", "/usr"};
    for (const char* system : system_folders)
        if (starts_with_components(system, folder))
            return true;
    for (const char* tree : program_trees)
        if (starts_with_components(folder, tree))
            return true;
    return false;
}

} // namespace

Done check_sync_folder(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home,
                       const std::vector<std::pair<std::string, std::filesystem::path>>& others,
                       const std::vector<std::filesystem::path>& settings)
{
    if (folder == folder.root_path())
        return fail("The root folder cannot be a sync folder. Choose a folder for this site's media.");
    if (home && folder == *home)
        return fail("Your home folder cannot be a sync folder. Choose a folder inside it for this site's media.");
    for (const auto& [name, root] : others) {
        if (folder == root)
            return fail("This folder is already the sync folder of " + name + ". Choose another folder.");
        if (starts_with_components(folder, root))
            return fail("This folder lies inside the sync folder of " + name + ". Choose a folder outside it.");
        if (starts_with_components(root, folder))
            return fail("This folder contains the sync folder of " + name + ". Choose a folder that does not.");
    }
    if (home && starts_with_components(*home, folder))
        return fail("This folder contains your home folder. Choose a folder inside your home folder for this "
                    "site's media.");
    if (is_system_folder(folder))
        return fail("A system folder cannot be a sync folder. Choose a folder for this site's media.");
    // A site's files land in the folder: in ~/.ssh an authorized_keys lets
    // someone in, in an autostart folder a .desktop file runs at the next
    // login.
    const std::string settings_refusal = "This folder holds settings, keys or data of your programs and cannot be a "
                                         "sync folder. Choose a folder for this site's media.";
    if (home && starts_with_components(folder, *home)) {
        const auto below = folder.lexically_relative(*home);
        if (!below.empty() && below.begin()->native().starts_with('.'))
            return fail(settings_refusal);
    }
    for (const auto& private_folder : settings) {
        if (starts_with_components(folder, private_folder))
            return fail(settings_refusal);
        if (starts_with_components(private_folder, folder))
            return fail("This folder contains settings, keys or data of your programs and cannot be a sync "
                        "folder. Choose a folder for this site's media.");
    }
    return {};
}

Result<std::string> normalize_site_url(std::string_view text)
{
    std::string_view url = trim_unicode_whitespace(text);
    while (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    if (url.empty())
        return fail("Enter a WordPress site URL.");
    if (url.starts_with("http://") || url.starts_with("https://"))
        return std::string(url);
    return "https://" + std::string(url);
}

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

Result<Site> connect_site(Context& state, const ConnectSiteInput& input)
{
    const std::string site_url = TRY(normalize_site_url(input.site_url));
    const std::string local_root(trim_unicode_whitespace(input.local_root));
    if (local_root.empty())
        return fail("Choose a local sync folder first.");
    TRY(check_folder_against_sites(state, local_root));
    const std::string username(trim_unicode_whitespace(input.username));

    // The plugin is asked before anything is written, so a wrong address or
    // rejected credentials leave nothing behind.
    const PluginClient plugin = state.plugin();
    const PluginStatus status = TRY(plugin.get_status(site_url));
    TRY(plugin.list_media_page(site_url, username, input.application_password, 1, 1, RemoteStatus::active));

    TRY(create_folder(local_root));
    TRY(create_folder(std::filesystem::path(local_root) / "Trash"));

    const std::string now = now_timestamp();
    Site site{
        .id = new_uuid(),
        .name = status.site_name,
        .url = site_url,
        .local_root = local_root,
        .username = username,
        .site_icon_url = normalize_optional_text(status.site_icon_url),
        .created_at = now,
        .updated_at = now,
        .folder_marked = true,
    };
    // From now on the folder is told from an empty stand-in by this marker.
    TRY(write_folder_marker(local_root, site.id));

    TRY(state.credentials().store_password(site.id, site.username, input.application_password));

    auto store = TRY(state.store.lock());
    if (auto saved = store->save_site(site); !saved) {
        // No site will ever refer to this secret: it goes with the attempt.
        (void)state.credentials().delete_password(site.id, site.username);
        return std::unexpected(saved.error());
    }
    TRY(store->record_event(site.id, std::nullopt, EventType::site_connected, EventStatus::success,
                            "WordPress site connected", now));
    return site;
}

Result<std::vector<Site>> refresh_site_icons(Context& state)
{
    const std::vector<Site> sites = TRY([&]() -> Result<std::vector<Site>> {
        auto store = TRY(state.store.lock());
        return store->list_sites();
    }());

    const PluginClient plugin = state.plugin();
    for (const Site& site : sites) {
        auto status = plugin.get_status(site.url);
        if (!status)
            continue;
        const std::optional<std::string> icon = normalize_optional_text(status->site_icon_url);
        if (icon == site.site_icon_url)
            continue;

        auto store = TRY(state.store.lock());
        // Write over the row as it is now, and only if it still exists: the
        // site may have been removed or changed while the plugin answered.
        std::vector<Site> current = TRY(store->list_sites());
        const auto it = std::ranges::find(current, site.id, &Site::id);
        if (it == current.end())
            continue;
        Site updated = *it;
        updated.site_icon_url = icon;
        updated.updated_at = now_timestamp();
        TRY(store->save_site(updated));
    }

    auto store = TRY(state.store.lock());
    return store->list_sites();
}

Done remove_site(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    const Site site = TRY(store->get_site(site_id));
    TRY(state.credentials().delete_password(site.id, site.username));
    TRY(store->delete_site(site.id));
    state.folder_watches.drop(site.id);
    return {};
}

} // namespace orbisle
