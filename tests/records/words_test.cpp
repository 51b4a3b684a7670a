#include "core/vocabulary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisle {
namespace {

// The texts are what the store holds and the page reads: existing databases
// and the page's types depend on each one, in this spelling.
template <typename E>
std::vector<std::string> texts()
{
    std::vector<std::string> out;
    for (E value : all_words<E>())
        out.emplace_back(to_text(value));
    return out;
}

using Texts = std::vector<std::string>;

TEST(Words, EveryTypeHasItsStoredTexts)
{
    EXPECT_EQ(texts<SyncStatus>(), (Texts{"synced", "pending_upload", "pending_download", "pending_replace",
                                          "pending_delete", "deleted_on_remote", "trashed", "ignored", "conflict",
                                          "error"}));
    EXPECT_EQ(texts<RemoteStatus>(), (Texts{"active", "trash"}));
    EXPECT_EQ(texts<SyncMode>(), (Texts{"off", "push", "pull", "push_pull"}));
    EXPECT_EQ(texts<LocalDeleteBehavior>(), (Texts{"ask", "download_again", "trash_remote"}));
    EXPECT_EQ(texts<RemoteDeleteBehavior>(), (Texts{"ask", "delete_local", "keep_local"}));
    EXPECT_EQ(texts<EventType>(),
              (Texts{"local_media_added", "local_replaced", "local_media_removed", "local_delete_detected",
                     "local_copy_deleted", "remote_media_added", "remote_replaced", "remote_trashed",
                     "remote_trashed_detected", "remote_restored", "remote_restored_detected",
                     "remote_permanently_deleted", "remote_permanent_delete_detected", "uploaded", "downloaded",
                     "metadata_updated", "difference_accepted", "difference_unaccepted", "site_connected"}));
    EXPECT_EQ(texts<EventStatus>(), (Texts{"success", "error"}));
}

template <typename E>
class WordTest : public ::testing::Test {};

using WordTypes =
    ::testing::Types<SyncStatus, RemoteStatus, SyncMode, LocalDeleteBehavior, RemoteDeleteBehavior, EventType,
                     EventStatus>;
TYPED_TEST_SUITE(WordTest, WordTypes);

// Each value has its own text and reads back as itself; the table lists the
// values in enum order, so none is left without a text.
TYPED_TEST(WordTest, EveryValueRoundTripsThroughItsText)
{
    const auto values = all_words<TypeParam>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], static_cast<TypeParam>(i));
        EXPECT_EQ(from_text<TypeParam>(to_text(values[i])), values[i]) << to_text(values[i]);
        EXPECT_EQ(::testing::PrintToString(values[i]), std::string(to_text(values[i])));
    }
}

// Only the exact text is a word: no other case, no padding, no prefix.
TYPED_TEST(WordTest, AnyOtherTextIsRejected)
{
    const std::string first(to_text(all_words<TypeParam>().front()));
    std::string upper = first;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    for (const std::string& text : {std::string(), upper, " " + first, first + " ", first + "_", first.substr(0, 2),
                                    std::string("unknown"), first + std::string(1, '\0')})
        EXPECT_EQ(from_text<TypeParam>(text), std::nullopt) << '"' << text << '"';
}

} // namespace
} // namespace orbisle
