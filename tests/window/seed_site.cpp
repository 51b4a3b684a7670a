// Puts one connected site straight into the store of a data folder, so the
// window tests have a sync folder to drop files into without a WordPress
// server. Prints the site's id.
//
// Usage: orbisle-test-seed-site <data dir> <local root> [<site url>]

#include "core/clock.hpp"
#include "core/records.hpp"
#include "store/store.hpp"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <data dir> <local root> [<site url>]\n", argv[0]);
        return 2;
    }
    auto store = orbisle::Store::open(argv[1]);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }
    orbisle::Site site;
    site.id = orbisle::new_uuid();
    site.name = "Window Test Site";
    site.url = argc == 4 ? argv[3] : "http://127.0.0.1:9";
    site.local_root = argv[2];
    site.username = "tester";
    site.created_at = orbisle::now_timestamp();
    site.updated_at = site.created_at;
    if (auto saved = (*store)->save_site(site); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", site.id.c_str());
    return 0;
}
