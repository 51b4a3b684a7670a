// Puts one connected site straight into the store of a data folder, so the
// window tests have a sync folder to drop files into without a WordPress
// server, and the benchmarks a library of any size. Prints the site's id.
//
// Usage: orbisle-test-seed-site <data dir> <local root> [<site url> [<items>]]
//
// With <items>, the site gets that many synced items shaped like a mirrored
// photo library (paths, URLs, hashes and sizes of realistic length); their
// files are not written.

#include "core/clock.hpp"
#include "core/records.hpp"
#include "store/store.hpp"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

orbisle::MediaItem library_item(const orbisle::Site& site, std::size_t index, const std::string& now)
{
    char number[24];
    std::snprintf(number, sizeof number, "%05zu", index);
    const std::string name = std::string("photo-") + number + ".jpg";
    const std::string hash = "sha256:" + std::string(64 - std::string(number).size(), 'a') + number;
    orbisle::MediaItem item;
    item.id = orbisle::new_uuid();
    item.site_id = site.id;
    item.wp_attachment_id = static_cast<std::int64_t>(index + 1);
    item.local_path = site.local_root + "/" + name;
    item.remote_path = "2026/03/" + name;
    item.remote_url = site.url + "/wp-content/uploads/2026/03/" + name;
    item.thumbnail_url = site.url + "/wp-content/uploads/2026/03/photo-" + number + "-150x150.jpg";
    item.filename = name;
    item.mime_type = "image/jpeg";
    item.file_hash = item.local_hash = item.remote_hash = hash;
    item.filesize = 16384 + index;
    item.local_modified_at = item.remote_modified_at = item.last_synced_at = now;
    item.sync_status = orbisle::SyncStatus::synced;
    item.alt_text = "Photo " + std::string(number);
    item.width = 1200;
    item.height = 800;
    item.created_at = item.updated_at = now;
    return item;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s <data dir> <local root> [<site url> [<items>]]\n", argv[0]);
        return 2;
    }
    std::size_t items = 0;
    if (argc == 5) {
        const std::string_view text = argv[4];
        if (std::from_chars(text.data(), text.data() + text.size(), items).ec != std::errc{}) {
            std::fprintf(stderr, "not a number of items: %s\n", argv[4]);
            return 2;
        }
    }
    auto store = orbisle::Store::open(argv[1]);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }
    orbisle::Site site;
    site.id = orbisle::new_uuid();
    site.name = "Window Test Site";
    site.url = argc >= 4 ? argv[3] : "http://127.0.0.1:9";
    site.local_root = argv[2];
    site.username = "tester";
    site.created_at = orbisle::now_timestamp();
    site.updated_at = site.created_at;
    if (auto saved = (*store)->save_site(site); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().message.c_str());
        return 1;
    }
    auto batch = (*store)->batch();
    if (!batch) {
        std::fprintf(stderr, "%s\n", batch.error().message.c_str());
        return 1;
    }
    for (std::size_t i = 0; i < items; ++i) {
        if (auto saved = (*store)->save_item(library_item(site, i, site.created_at)); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().message.c_str());
            return 1;
        }
    }
    if (auto committed = batch->commit(); !committed) {
        std::fprintf(stderr, "%s\n", committed.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", site.id.c_str());
    return 0;
}
