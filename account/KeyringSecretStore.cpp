/*
 * Keeps the secret text in the desktop keyring through libsecret's synchronous calls, one item per
 * project value under a fixed schema; each call blocks until the service answers.
 */
#include "account/KeyringSecretStore.h"

#include <libsecret/secret.h>

namespace quelm {

namespace {

const SecretSchema* schema() {
    // Built once on first call; its single attribute, "project", keys every lookup, store and
    // clear.
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "org.quelm.Session";
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {"project", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

}  // namespace

KeyringSecretStore::KeyringSecretStore(std::string project) : project_(std::move(project)) {}

std::optional<std::string> KeyringSecretStore::load() {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "project", project_.c_str(), nullptr);
    // Errors are dropped: a failed lookup reads the same as no stored secret.
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::string text(secret);
    secret_password_free(secret);
    if (text.empty()) return std::nullopt;
    return text;
}

bool KeyringSecretStore::save(const std::string& text) {
    GError* error = nullptr;
    // Stores into the default collection; an item with the same project attribute is replaced.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quelm sign-in", text.c_str(),
                                             nullptr, &error, "project", project_.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok;
}

void KeyringSecretStore::remove() {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "project", project_.c_str(), nullptr);
    if (error) g_error_free(error);
}

bool KeyringSecretStore::available() {
    GError* error = nullptr;
    // A lookup that finds nothing still needs a live service; it fails without one.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "project", "", nullptr);
    if (secret) secret_password_free(secret);
    bool ok = error == nullptr;
    if (error) g_error_free(error);
    return ok;
}

}  // namespace quelm
