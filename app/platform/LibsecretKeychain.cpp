/*
 * Reads and writes keyring items through libsecret's blocking calls, with a single schema shared
 * by searching and storing. lookUp reports whether the matching items are unlocked, readSecret
 * unlocks and copies one secret, and addSecret stores a new one. Since the calls block, one that
 * prompts the user holds its thread until the prompt is answered.
 */
#include "platform/LibsecretKeychain.h"

#include <libsecret/secret.h>

namespace korvalin {

namespace {

// Generic passwords are told apart by their account attribute alone.
const SecretSchema* genericPasswordSchema() {
    // SECRET_SCHEMA_DONT_MATCH_NAME lets a search find items stored under another schema name.
    // "comment" is listed because libsecret checks the attributes of a stored item against the
    // schema.
    static const SecretSchema schema = {
        "io.korvalin.Browser.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"comment", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Frees the error, which must not be null; callers test it first.
std::string takeMessage(GError* error) {
    std::string message = error->message;
    g_error_free(error);
    return message;
}

}  // namespace

KeychainLookup LibsecretKeychain::lookUp(const std::string& account, bool allowInteraction) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The table borrows both strings and has no functions to free them, so account must outlive
    // it.
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    // All matches are requested, so that the loop below sees every locked one.
    int flags = SECRET_SEARCH_ALL;
    // Unlocking the collection is what makes the Secret Service prompt the user.
    if (allowInteraction) flags |= SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS;
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, genericPasswordSchema(), attributes,
                                              static_cast<SecretSearchFlags>(flags), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        // No Secret Service running (or none answering) means no item that
        // could need the user's permission.
        g_error_free(error);
        return KeychainLookup::missing;
    }
    KeychainLookup result = items ? KeychainLookup::readable : KeychainLookup::missing;
    for (GList* item = items; item; item = item->next) {
        // One locked match decides the result: an unlocked item beside a locked one still gives
        // refused.
        if (secret_item_get_locked(SECRET_ITEM(item->data))) result = KeychainLookup::refused;
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

std::optional<std::string> LibsecretKeychain::readSecret(const std::string& account, std::string& failure) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL libsecret returns at most one match, so the first list entry is
    // the item.
    GList* items = secret_service_search_sync(
        nullptr, genericPasswordSchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        failure = takeMessage(error);
        return std::nullopt;
    }
    std::optional<std::string> secret;
    // The value is null when the secret was not loaded, as for an item that stayed locked.
    if (SecretValue* value = items ? secret_item_get_secret(SECRET_ITEM(items->data)) : nullptr) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copied by length, so a secret with zero bytes in it stays whole.
        secret = std::string(bytes, length);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    if (!secret) failure = items ? "the item is locked" : "no such item";
    return secret;
}

std::optional<std::string> LibsecretKeychain::addSecret(const std::string& account, const std::string& label,
                                                        const std::string& comment, const std::string& secret) {
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    GError* error = nullptr;
    // libsecret replaces an item whose attributes all match, so the same account with a different
    // comment makes a second item.
    secret_password_store_binary_sync(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                      &error, "account", account.c_str(), "comment", comment.c_str(), nullptr);
    secret_value_unref(value);
    if (error) return takeMessage(error);
    return std::nullopt;
}

}  // namespace korvalin
