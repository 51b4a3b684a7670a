// The Linux credential store: the Secret Service through libsecret.

#include "wp/credential_store.hpp"

#include "core/text.hpp"

#include <libsecret/secret.h>

#include <cstdio>

namespace orbisle {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "app.orbisle.companion.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

std::unexpected<Error> store_error(std::string_view detail)
{
    return fail("Credential store error: " + std::string(detail));
}

// Takes ownership of the error and turns it into the store's message.
std::unexpected<Error> store_error(GError* error)
{
    std::string detail = error && error->message ? error->message : "unknown failure";
    g_clear_error(&error);
    return store_error(detail);
}

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ServiceUnref {
    void operator()(SecretService* service) const { g_object_unref(service); }
};

struct CancellableUnref {
    void operator()(GCancellable* cancellable) const { g_object_unref(cancellable); }
};

class SecretServiceStore final : public CredentialStore {
public:
    void cancel_pending() override { g_cancellable_cancel(m_cancellable.get()); }

    Done store_password(std::string_view site_id, std::string_view username, std::string_view password) override
    {
        const std::string account = TRY(address(site_id, username));
        const std::string label = "Orbisle application password for " + account;
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
        GError* error = nullptr;
        const gboolean stored =
            secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                              m_cancellable.get(), &error, "service", credential_service.data(),
                                              "account", account.c_str(), nullptr);
        if (!stored)
            return store_error(error);
        return {};
    }

    Result<std::string> load_password(std::string_view site_id, std::string_view username) override
    {
        const std::string account = TRY(address(site_id, username));
        GError* error = nullptr;
        std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
            schema(), m_cancellable.get(), &error, "service", credential_service.data(), "account", account.c_str(),
            nullptr));
        if (error)
            return store_error(error);
        // Nothing found is not an error to libsecret.
        if (!value)
            return store_error("No matching credential found");
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        return std::string(data, length);
    }

    Done delete_password(std::string_view site_id, std::string_view username) override
    {
        const std::string account = TRY(address(site_id, username));
        // Not reaching the Secret Service at all means the entry cannot be
        // addressed; that is reported so the site is not forgotten while its
        // secret may still be stored.
        GError* error = nullptr;
        std::unique_ptr<SecretService, ServiceUnref> service(
            secret_service_get_sync(SECRET_SERVICE_NONE, m_cancellable.get(), &error));
        if (!service)
            return store_error(error);
        // A failed removal counts as done, so the site can still be removed,
        // but a secret that outlives its site is worth a line in the log.
        // A missing entry is no failure to libsecret.
        secret_password_clear_sync(schema(), m_cancellable.get(), &error, "service", credential_service.data(),
                                   "account", account.c_str(), nullptr);
        if (error) {
            std::fprintf(stderr, "Could not remove the application password of %s from the Secret Service: %s\n",
                         account.c_str(), error->message ? error->message : "unknown failure");
            g_clear_error(&error);
        }
        return {};
    }

private:
    std::unique_ptr<GCancellable, CancellableUnref> m_cancellable{g_cancellable_new()};

    static Result<std::string> address(std::string_view site_id, std::string_view username)
    {
        std::string account = credential_account(site_id, username);
        if (!is_valid_utf8(account))
            return store_error("the account name is not valid UTF-8");
        return account;
    }
};

} // namespace

Result<std::unique_ptr<CredentialStore>> make_platform_credential_store()
{
    return std::unique_ptr<CredentialStore>(new SecretServiceStore());
}

} // namespace orbisle
