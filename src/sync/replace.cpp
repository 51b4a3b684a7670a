#include "sync/replace.hpp"

#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "files/atomic_write.hpp"
#include "files/convert.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/item_paths.hpp"
#include "sync/downloads.hpp"
#include "sync/remote.hpp"
#include "sync/rules.hpp"
#include "sync/sync_support.hpp"
#include "wp/credential_store.hpp"
#include "wp/plugin_client.hpp"

#include <system_error>

namespace orbisle {

namespace fs = std::filesystem;

namespace {

// Removes the converted or copied upload file on every way out.
class TempUpload {
public:
    explicit TempUpload(std::optional<fs::path> path) : m_path(std::move(path)) {}
    ~TempUpload() { remove_temp_file(m_path); }
    TempUpload(const TempUpload&) = delete;
    TempUpload& operator=(const TempUpload&) = delete;

private:
    std::optional<fs::path> m_path;
};

std::string replacement_name(const fs::path& path)
{
    auto name = path.filename().string();
    if (name.empty() || !is_valid_utf8(name))
        return "replacement file";
    return name;
}

std::optional<fs::path> resolved(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return canonical;
}

bool lies_inside(const fs::path& path, const fs::path& folder)
{
    auto canonical_path = resolved(path);
    auto canonical_folder = resolved(folder);
    if (canonical_path && canonical_folder)
        return starts_with_components(*canonical_path, *canonical_folder) && *canonical_path != *canonical_folder;
    return starts_with_components(path, folder) && path != folder;
}

// The upload file itself, when neither download brought the new content.
Done copy_upload_file(const fs::path& source, const fs::path& target, const ReplaceGuard& guard)
{
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return fail(source.string() + " is not a file.");
    if (same_file(source, target))
        return {};
    TRY(ensure_parent_dir(target));
    TRY(copy_file_atomically(target, source, {.before_replace = guard}));
    return {};
}

// The three sources of the new content, in order; the failures of the
// first two only select the next. Whatever is at the target must still be
// what the item held or what was sent: a file the user changed while
// WordPress was answering is kept, and the replacement stops there.
Done bring_new_content(Context& state, const SiteAccess& access, const MediaItem& item, const RemoteMediaItem& answer,
                       const fs::path& upload_file, const std::string& sent, const fs::path& target)
{
    bool edited_on_disk = false;
    const ReplaceGuard keep_new_edit = [&](const fs::path& at) -> Done {
        if (!entry_exists(at))
            return {};
        auto current = hash_file_keyed(at);
        if (current && (current->hash == sent || current->hash == item.local_hash) &&
            is_same_version(at, current->key))
            return {};
        edited_on_disk = true;
        return fail(path_text(at.filename()) +
                    " changed on disk while WordPress was replacing it; the local file was kept.");
    };

    auto by_plugin =
        download_by_plugin(state, access, *item.wp_attachment_id, target, answer.hash, keep_new_edit, answer.filesize);
    if (by_plugin || edited_on_disk)
        return by_plugin ? Done{} : Done(std::unexpected(by_plugin.error()));
    // A site that asked for a pause gets no request by the other route either.
    const bool paused = by_plugin.error().kind == ErrorKind::RateLimited;
    if (auto url = paused ? std::optional<std::string>() : cache_busted_url(answer.url, answer.hash)) {
        auto by_url = download_by_url(state, FetchRule::for_site(access.site.url), *url, target, answer.hash,
                                      keep_new_edit, answer.filesize);
        if (by_url || edited_on_disk)
            return by_url ? Done{} : Done(std::unexpected(by_url.error()));
    }
    return copy_upload_file(upload_file, target, keep_new_edit);
}

} // namespace

Result<SourceCleanup> plan_source_cleanup(Context& state, const Site& site, const MediaItem& item,
                                          const fs::path& replacement_path)
{
    if (!lies_inside(replacement_path, site.local_root))
        return SourceCleanup{};

    // The path as given and as resolved: a stored path must not escape the
    // lookup by being spelt differently (a linked folder, "a/../b").
    std::vector<std::string> texts{path_text(replacement_path)};
    if (auto canonical = resolved(replacement_path); canonical && path_text(*canonical) != texts.front())
        texts.push_back(path_text(*canonical));

    auto store = TRY(state.store.lock());
    std::optional<MediaItem> holder;
    for (const auto& text : texts) {
        holder = TRY(store->find_item_by_local_path(site.id, text));
        if (holder)
            break;
    }
    if (!holder)
        return SourceCleanup{.delete_file = true, .delete_item_id = std::nullopt};
    if (holder->id == item.id || holder->wp_attachment_id)
        return SourceCleanup{};
    return SourceCleanup{.delete_file = true, .delete_item_id = holder->id};
}

Result<MediaItem> replace_remote(Context& state, std::string_view site_id, std::string_view media_item_id,
                                 const fs::path& replacement_path, Conversion conversion)
{
    UploadLimit limit(state);
    return replace_remote_within(state, site_id, media_item_id, replacement_path, conversion, limit);
}

Result<MediaItem> replace_remote_within(Context& state, std::string_view site_id, std::string_view media_item_id,
                                        const fs::path& replacement_path, Conversion conversion,
                                        UploadLimit& limit)
{
    auto access = TRY(load_item_access(state, site_id, media_item_id));
    const auto& site = access.site;
    const auto& item = access.item;
    TRY(require_sync_folder(site));
    if (!item.wp_attachment_id)
        return fail("This item is not linked to a WordPress attachment.");
    // An edit sent into an attachment in the WordPress trash would follow it
    // out when the trash is emptied.
    if (is_kept_from_trash(item))
        return fail(item.filename + " is in the WordPress trash. Restore it before replacing its file.");
    std::int64_t attachment_id = *item.wp_attachment_id;

    // The version of the picked file that is sent: only that one may be
    // cleared away afterwards, not one saved over it meanwhile.
    const auto picked = regular_file_key(replacement_path);
    auto prepared = TRY(prepare_replacement(item.filename, replacement_path, conversion));
    TempUpload temp(prepared);
    fs::path upload_file = prepared.value_or(replacement_path);

    TRY(limit.check(site.url, upload_file, replacement_name(replacement_path)));

    // What is sent, so that the local file can be told from a later edit.
    const std::string sent = TRY(hash_file(upload_file));
    PluginClient client = state.plugin();
    auto answer = TRY(client.replace_file(site.url, site.username, access.password, attachment_id, upload_file));

    fs::path target;
    {
        auto store = TRY(state.store.lock());
        target = TRY(unique_local_path(*store, site.id, local_path_for(site.local_root, answer.relative_path),
                                       item.id, upload_file));
    }
    auto cleanup = TRY(plan_source_cleanup(state, site, item, replacement_path));

    TRY(bring_new_content(state, SiteAccess{site, access.password}, item, answer, upload_file, sent, target));
    auto updated = TRY(apply_remote(state, site, item, answer, path_text(target)));

    // The picked file's content now lives at the target; never delete the
    // target itself when WordPress named the file after the picked one. A
    // picked file saved again during the replacement holds something new:
    // it stays, with its item, for the next scan.
    if (picked && !is_same_version(replacement_path, *picked))
        cleanup = SourceCleanup{};
    if (cleanup.delete_file && !same_file(replacement_path, target))
        TRY(remove_file_in_root(site, replacement_path));
    if (cleanup.delete_item_id) {
        auto store = TRY(state.store.lock());
        TRY(store->delete_item(site.id, *cleanup.delete_item_id));
    }
    TRY(remove_unscaled_file(state.store, site, updated));

    auto store = TRY(state.store.lock());
    TRY(record_item_event(*store, updated, EventType::local_replaced,
                          "Replaced " + updated.filename + " using " + replacement_name(replacement_path)));
    return updated;
}

} // namespace orbisle
