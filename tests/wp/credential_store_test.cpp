#include "wp/credential_store.hpp"
#include "wp/credential_store_memory.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>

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

// A Secret Service that takes every call and never answers: what a caller
// sees while the keyring waits on an unlock prompt that nobody answers. Or,
// refusing, one that answers every call with an error.
class SilentSecretService {
public:
    enum class Answer { never, error };
    explicit SilentSecretService(std::string name, Answer answer = Answer::never)
        : m_name(std::move(name)), m_answer(answer)
    {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            m_connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        g_free(address);
        if (!m_connection)
            throw std::runtime_error(error ? error->message : "no session bus");
        // Incoming calls are dropped unanswered or refused; answers to our
        // own calls pass.
        g_dbus_connection_add_filter(
            m_connection,
            +[](GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    if (*static_cast<Answer*>(data) == Answer::error) {
                        GDBusMessage* refusal =
                            g_dbus_message_new_method_error_literal(message, "org.freedesktop.DBus.Error.Failed",
                                                                    "The keyring refuses");
                        g_dbus_connection_send_message(connection, refusal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                                       nullptr);
                        g_object_unref(refusal);
                    }
                    g_object_unref(message);
                    return nullptr;
                }
                return message;
            },
            &m_answer, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", m_name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply)
            throw std::runtime_error(error ? error->message : "cannot own the name");
        g_variant_unref(reply);
    }
    ~SilentSecretService()
    {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    Answer m_answer;
    GDBusConnection* m_connection = nullptr;
};

// Points libsecret at `service` for the life of this object.
class UseSecretService {
public:
    explicit UseSecretService(const SilentSecretService& service)
    {
        // libsecret keeps one connection per process; this test gets its
        // own, and leaves a fresh one to the real service.
        secret_service_disconnect();
        ::setenv("SECRET_SERVICE_BUS_NAME", service.name().c_str(), 1);
    }
    ~UseSecretService()
    {
        secret_service_disconnect();
        ::unsetenv("SECRET_SERVICE_BUS_NAME");
    }
    UseSecretService(const UseSecretService&) = delete;
    UseSecretService& operator=(const UseSecretService&) = delete;
};

// Closing the program cancels a lookup that the keyring holds, and every
// later call fails at once instead of waiting in turn.
TEST(SecretServiceStore, CancellingEndsALookupTheKeyringHolds)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session (scripts/in-session.sh)";
    SilentSecretService silent("org.orbisle.test.silent" + std::to_string(::getpid()));
    const UseSecretService use(silent);

    auto made = make_platform_credential_store();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    auto& store = **made;
    auto lookup = std::async(std::launch::async, [&] { return store.load_password("site", "editor"); });
    ASSERT_EQ(lookup.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << "the lookup did not wait";

    store.cancel_pending();
    ASSERT_EQ(lookup.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto cancelled = lookup.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, "Credential store error: Operation was cancelled");
    const auto later = store.store_password("site", "editor", "pw");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message, "Credential store error: Operation was cancelled");
}

// A removal the keyring refuses still lets the site go (its password may
// be gone already), but the secret that may outlive it is named in the log.
TEST(SecretServiceStore, ARefusedRemovalCountsAsDoneAndIsLogged)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session (scripts/in-session.sh)";
    SilentSecretService refusing("org.orbisle.test.refusing" + std::to_string(::getpid()),
                                 SilentSecretService::Answer::error);
    const UseSecretService use(refusing);

    auto made = make_platform_credential_store();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    ::testing::internal::CaptureStderr();
    const auto removed = (*made)->delete_password("site-1", "editor");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(removed.has_value()) << removed.error().message;
    EXPECT_NE(log.find("Could not remove the application password of site-1:editor from the Secret Service: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The keyring refuses"), std::string::npos) << log;
}

TEST(CredentialAccount, IsSiteIdColonUserName)
{
    EXPECT_EQ(credential_account("id-1", "editor"), "id-1:editor");
}

} // namespace
} // namespace orbisle
