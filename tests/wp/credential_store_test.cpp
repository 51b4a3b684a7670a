#include "wp/credential_store.hpp"
#include "wp/credential_store_memory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbisle {
namespace {

// The same behaviour is asked of the Secret Service store (run inside a
// private D-Bus session with an unlocked keyring, see scripts/in-session.sh)
// and of the in-memory store the other tests use.

class CredentialStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "secret_service") {
            if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                GTEST_SKIP() << "needs a D-Bus session with a Secret Service (scripts/in-session.sh)";
            auto made = make_platform_credential_store();
            ASSERT_TRUE(made.has_value()) << made.error().message;
            store = std::move(*made);
        } else {
            store = std::make_unique<MemoryCredentialStore>();
        }
    }
    std::unique_ptr<CredentialStore> store;
};

TEST_P(CredentialStoreTest, PasswordRoundTripsExactlyPerSiteAndUser)
{
    const std::string first = "6f1c2d7e-0000-4000-8000-000000000001";
    const std::string second = "6f1c2d7e-0000-4000-8000-000000000002";
    const std::string password = "  abcd EFGH 1234 \xc3\xa9 ";
    ASSERT_TRUE(store->store_password(first, "editor", password).has_value());
    ASSERT_TRUE(store->store_password(second, "editor", "other").has_value());
    EXPECT_EQ(store->load_password(first, "editor"), password);
    EXPECT_EQ(store->load_password(second, "editor"), "other");

    // Overwriting keeps one entry per account.
    ASSERT_TRUE(store->store_password(first, "editor", "changed").has_value());
    EXPECT_EQ(store->load_password(first, "editor"), "changed");

    ASSERT_TRUE(store->delete_password(first, "editor").has_value());
    const auto gone = store->load_password(first, "editor");
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message, "Credential store error: No matching credential found");
    EXPECT_EQ(store->load_password(second, "editor"), "other");
    ASSERT_TRUE(store->delete_password(second, "editor").has_value());
}

TEST_P(CredentialStoreTest, MissingEntriesAreReportedOnLoadOnly)
{
    const std::string site = "6f1c2d7e-0000-4000-8000-0000000000ff";
    const auto missing = store->load_password(site, "nobody");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Credential store error: No matching credential found");
    EXPECT_TRUE(store->delete_password(site, "nobody").has_value());
    // The user name is part of the account: another user's entry is another entry.
    ASSERT_TRUE(store->store_password(site, "a", "pw").has_value());
    EXPECT_FALSE(store->load_password(site, "b").has_value());
    ASSERT_TRUE(store->delete_password(site, "a").has_value());
}

INSTANTIATE_TEST_SUITE_P(Stores, CredentialStoreTest, ::testing::Values("secret_service", "memory"),
                         [](const auto& info) { return info.param; });

TEST(CredentialAccount, IsSiteIdColonUserName)
{
    EXPECT_EQ(credential_account("id-1", "editor"), "id-1:editor");
}

} // namespace
} // namespace orbisle
