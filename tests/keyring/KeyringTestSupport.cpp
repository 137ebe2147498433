#include "tests/keyring/KeyringTestSupport.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "platform/Keyring.h"

namespace keyringtest {

namespace {

SecretService* OpenService() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        ADD_FAILURE() << "no Secret Service: " << (error ? error->message : "?");
        g_clear_error(&error);
    }
    return service;
}

SecretCollection* DefaultCollection(SecretService* service) {
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
        ADD_FAILURE() << "no default collection: " << (error ? error->message : "?");
        g_clear_error(&error);
    }
    return collection;
}

} // namespace

std::vector<StoredItem> FindItems(const std::map<std::string, std::string>& match) {
    std::vector<StoredItem> found;
    SecretService* service = OpenService();
    if (!service)
        return found;
    SecretCollection* collection = DefaultCollection(service);
    const std::string defaultPath =
        collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) + std::string("/") : "";

    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : match)
        g_hash_table_insert(attributes, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(
        service, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(attributes);
    if (error) {
        ADD_FAILURE() << "search: " << error->message;
        g_clear_error(&error);
    }
    for (GList* i = items; i; i = i->next) {
        SecretItem* item = SECRET_ITEM(i->data);
        StoredItem record;
        if (gchar* schema = secret_item_get_schema_name(item)) {
            record.schema = schema;
            g_free(schema);
        }
        GHashTable* itemAttributes = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer name, value;
        g_hash_table_iter_init(&iter, itemAttributes);
        while (g_hash_table_iter_next(&iter, &name, &value))
            record.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
        g_hash_table_unref(itemAttributes);
        if (SecretValue* secret = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(secret, &length);
            record.secret.assign(bytes, length);
            secret_value_unref(secret);
        }
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        record.inDefaultCollection = !defaultPath.empty() && path.rfind(defaultPath, 0) == 0;
        found.push_back(std::move(record));
    }
    g_list_free_full(items, g_object_unref);
    if (collection)
        g_object_unref(collection);
    g_object_unref(service);
    return found;
}

bool LockDefaultCollection() {
    SecretService* service = OpenService();
    if (!service)
        return false;
    bool locked = false;
    if (SecretCollection* collection = DefaultCollection(service)) {
        GList objects = {collection, nullptr, nullptr};
        GError* error = nullptr;
        secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
        if (error) {
            ADD_FAILURE() << "lock: " << error->message;
            g_clear_error(&error);
        }
        // The proxy's property follows the service's signal; ask afresh.
        g_object_unref(collection);
        collection = DefaultCollection(service);
        locked = collection && secret_collection_get_locked(collection);
        if (collection)
            g_object_unref(collection);
    }
    g_object_unref(service);
    EXPECT_TRUE(locked) << "the default collection stayed unlocked";
    return locked;
}

CScopedEnv::CScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* saved = std::getenv(name)) {
        m_bWasSet = true;
        m_saved = saved;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

CScopedEnv::~CScopedEnv() {
    if (m_bWasSet)
        setenv(m_name.c_str(), m_saved.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

} // namespace keyringtest

void platform::PrintTo(KeyringStatus status, std::ostream* out) {
    switch (status) {
    case KeyringStatus::Done:
        *out << "Done";
        break;
    case KeyringStatus::NotStored:
        *out << "NotStored";
        break;
    case KeyringStatus::Unavailable:
        *out << "Unavailable";
        break;
    }
}

void platform::PrintTo(KeyringTrouble trouble, std::ostream* out) {
    static const char* const names[] = {"None", "NoSessionBus", "NoService", "Locked", "NoAnswer", "Failed"};
    const auto index = static_cast<std::size_t>(trouble);
    *out << (index < std::size(names) ? names[index] : "?");
}
