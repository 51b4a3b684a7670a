// Answers that carry only what changed, checked against the whole list:
// random edits on both sides and in the store, random commands, and after
// each step the list the caller held, merged with the answer to its version,
// must equal the whole list read again, order included. A second site of
// the same store is written and removed beside the first, and versions of
// that site, of a removed site and of another database must get the whole
// list.
//
// A failing seed is printed; ORBISLE_LIST_SEED=n reruns only that one.

#include "support/site_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

namespace orbisle::testing {
namespace {

// The list order the answers promise: status group, then the name compared
// as SQLite's NOCASE does (ASCII letters folded, then bytes), then the id.
int status_group(const std::string& status)
{
    static const std::map<std::string, int> groups = {
        {"conflict", 0}, {"error", 1}, {"pending_upload", 2}, {"pending_replace", 3}, {"pending_download", 4}};
    const auto found = groups.find(status);
    return found == groups.end() ? 5 : found->second;
}

std::string folded(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool listed_before(const Json& a, const Json& b)
{
    const auto key = [](const Json& item) {
        return std::tuple(status_group(item.at("sync_status").get<std::string>()),
                          folded(item.at("filename").get<std::string>()), item.at("id").get<std::string>());
    };
    return key(a) < key(b);
}

// The held list brought up to date with an answer to its version.
Json merged(Json held, const Json& answer)
{
    if (answer.at("full").get<bool>())
        return answer.at("items");
    std::set<std::string> gone;
    for (const auto& id : answer.at("removed"))
        gone.insert(id.get<std::string>());
    for (const auto& item : answer.at("items"))
        gone.insert(item.at("id").get<std::string>());
    Json out = Json::array();
    for (auto& item : held)
        if (!gone.contains(item.at("id").get<std::string>()))
            out.push_back(std::move(item));
    for (const auto& item : answer.at("items"))
        out.push_back(item);
    std::stable_sort(out.begin(), out.end(), listed_before);
    return out;
}

// A list as a caller holds it, with the version of its last answer.
struct Held {
    std::string site_id;
    Json list = Json::array();
    std::string version = "none yet";
};

class ListChangesTest : public SiteTest {
protected:
    // A second site of the same store, written only through the store and
    // removed by the command; the caller starts with an empty list.
    Held add_other_site()
    {
        Site other = site;
        other.id = new_uuid();
        other.name = "Other Site";
        other.local_root = path_text(dir / "Other");
        EXPECT_TRUE((*state->store.lock())->save_site(other));
        EXPECT_TRUE(credentials.store_password(other.id, other.username, "other password"));
        return Held{other.id};
    }

    // Asks `command` with the version `held` carries (or `given` in its
    // place) and merges the answer; the merged list must be the whole list.
    void ask(Held& held, const std::string& command, const std::optional<std::string>& given = std::nullopt)
    {
        Json args = {{"siteId", held.site_id}, {"sinceVersion", given.value_or(held.version)}};
        auto answer = call(command, args);
        if (!answer) {
            // A command that failed (a download of a file edited meanwhile,
            // say) answers nothing; the next answer covers its changes.
            return;
        }
        ASSERT_TRUE(answer->is_object()) << command << ": " << answer->dump();
        if (given) {
            EXPECT_TRUE(answer->at("full").get<bool>()) << command << " with " << *given;
        }
        if (answer->at("full").get<bool>()) {
            EXPECT_TRUE(answer->at("removed").empty());
        }
        held.list = merged(std::move(held.list), *answer);
        held.version = answer->at("version").get<std::string>();

        const Json whole = call("list_media", {{"siteId", held.site_id}}).value();
        ASSERT_EQ(held.list, whole) << command << " answered " << answer->dump();
        // Asked again at once, nothing changed.
        const Json again = call("list_media", {{"siteId", held.site_id}, {"sinceVersion", held.version}}).value();
        EXPECT_EQ(again, (Json{{"version", held.version}, {"full", false}, {"items", Json::array()},
                               {"removed", Json::array()}}));
    }

    // A version of the same site id from another database: a data folder
    // made again, say. Its counter is ahead of this one's.
    std::string foreign_version()
    {
        if (!m_foreign) {
            m_foreign = std::make_unique<TestApp>();
            auto store = m_foreign->state->store.lock();
            EXPECT_TRUE(store && (*store)->save_site(site));
            for (int i = 0; i < 50; ++i) {
                auto item = blank_item("foreign " + std::to_string(i) + ".jpg", SyncStatus::synced);
                EXPECT_TRUE((*store)->save_item(item));
            }
        }
        return m_foreign->call("list_media", {{"siteId", site.id}, {"sinceVersion", ""}})
            ->at("version")
            .get<std::string>();
    }

    void run(std::uint32_t seed, int steps)
    {
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        // Names that collide but for case, and names beyond ASCII.
        const std::vector<std::string> names = {"a.jpg", "A.jpg", "b.png", "B.PNG", "c.gif", "\xc3\xa9t\xc3\xa9.jpg",
                                                "\xc3\x89t\xc3\xa9.jpg", "z.jpg", "Z1.jpg", "m.webp"};
        const std::vector<std::string> list_commands = {"list_media", "refresh_remote_media", "scan_local_folder",
                                                        "download_pending", "upload_pending"};
        const auto local_files = [&] {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(root))
                if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            return files;
        };
        // One of `all` picked at random; none when it is empty.
        const auto any_of = [&]<typename T>(std::vector<T> all) -> std::optional<T> {
            if (all.empty())
                return std::nullopt;
            return std::move(all[pick(all.size())]);
        };

        Held held{site.id, call("list_media", {{"siteId", site.id}}).value()};
        Held other = add_other_site();
        int n = 0;
        for (int step = 0; step < steps; ++step) {
            std::string what;
            bool remove_other = false;
            switch (pick(16)) {
            case 0: {
                what = "WordPress gains an attachment";
                wp.add_media(fake_media(names[pick(names.size())], "remote " + std::to_string(n++)));
                break;
            }
            case 1: {
                const auto media = any_of(wp.all_media());
                if (!media)
                    break;
                what = "WordPress edits " + media->filename;
                wp.set_media_bytes(media->id, "edited " + std::to_string(n++));
                break;
            }
            case 2: {
                const auto media = any_of(wp.all_media());
                if (!media)
                    break;
                what = "WordPress deletes " + media->filename;
                wp.remove_media(media->id);
                break;
            }
            case 3: {
                const auto& name = names[pick(names.size())];
                what = "a file is written: " + name;
                write_file(root / name, "local " + std::to_string(n++));
                break;
            }
            case 4: {
                const auto file = any_of(local_files());
                if (!file)
                    break;
                what = "a file is removed: " + file->filename().string();
                fs::remove(*file);
                break;
            }
            case 5: {
                auto item = any_of(items());
                if (!item)
                    break;
                // A write of the store outside the commands.
                what = "the store renames " + item->filename;
                item->filename = names[pick(names.size())];
                item->sync_status = all_words<SyncStatus>()[pick(all_words<SyncStatus>().size())];
                save(*item);
                break;
            }
            case 6: {
                auto item = any_of(items());
                if (!item)
                    break;
                what = "the store deletes " + item->filename;
                ASSERT_TRUE((*state->store.lock())->delete_item(site.id, item->id));
                break;
            }
            case 7: {
                auto item = any_of(items());
                if (!item)
                    break;
                what = "metadata of " + item->filename;
                const Json metadata = {
                    {"alt_text", "alt " + std::to_string(n++)}, {"caption", ""}, {"description", ""}};
                (void)call("update_metadata", {{"siteId", site.id}, {"mediaItemId", item->id}, {"metadata", metadata}});
                break;
            }
            case 8:
            case 9: {
                auto item = any_of(items());
                if (!item)
                    break;
                const std::string command = pick(2) ? "ignore_media_difference" : "unignore_media_difference";
                what = command + " of " + item->filename;
                (void)call(command, {{"siteId", site.id}, {"mediaItemId", item->id}});
                break;
            }
            case 10: {
                auto item = any_of(items());
                if (!item)
                    break;
                what = "delete_local_copy of " + item->filename;
                (void)call("delete_local_copy", {{"siteId", site.id}, {"mediaItemId", item->id}});
                break;
            }
            case 11:
            case 12: {
                // The other site's items are written and renamed beside the
                // first's; none of it may show in the first site's answers.
                auto all = (*state->store.lock())->list_items(other.site_id).value();
                MediaItem item = !all.empty() && pick(2) ? all[pick(all.size())]
                                                         : blank_item("x.jpg", SyncStatus::synced);
                item.site_id = other.site_id;
                item.filename = names[pick(names.size())];
                item.sync_status = all_words<SyncStatus>()[pick(all_words<SyncStatus>().size())];
                what = "the other site's store saves " + item.filename;
                ASSERT_TRUE((*state->store.lock())->save_item(item));
                break;
            }
            case 13:
                what = "the other site is removed";
                remove_other = true;
                break;
            default:
                what = "nothing but a command";
                break;
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + what);
            if (remove_other) {
                const Held removed = other;
                ASSERT_TRUE(call("remove_site", {{"siteId", removed.site_id}}));
                // Its last version can no longer be used: the whole (empty)
                // list, under its own id as under the next site's.
                const Json gone =
                    call("list_media", {{"siteId", removed.site_id}, {"sinceVersion", removed.version}}).value();
                EXPECT_TRUE(gone.at("full").get<bool>());
                EXPECT_EQ(gone.at("items"), Json::array());
                other = add_other_site();
                ask(other, "list_media", removed.version);
            }

            // Now and then a version the store cannot use: a text that is no
            // version, the other site's, another database's.
            const std::string& command = list_commands[pick(list_commands.size())];
            std::optional<std::string> unusable;
            if (step == 0 || pick(8) == 0) {
                const std::string choices[] = {"db:" + site.id + ":1", other.version, foreign_version()};
                unusable = choices[pick(std::size(choices))];
            }
            if (unusable == "none yet") {
                ask(other, "list_media");
                unusable = other.version;
            }
            ask(held, command, unusable);
            if (HasFatalFailure())
                return;
            if (pick(3) == 0)
                ask(other, "list_media");
            if (HasFatalFailure())
                return;
        }
    }

private:
    std::unique_ptr<TestApp> m_foreign;
};

TEST_F(ListChangesTest, TheHeldListMergedWithEachAnswerIsTheWholeList)
{
    if (const char* only = std::getenv("ORBISLE_LIST_SEED")) {
        run(static_cast<std::uint32_t>(std::strtoul(only, nullptr, 10)), 120);
        return;
    }
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        run(seed, 60);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace orbisle::testing
