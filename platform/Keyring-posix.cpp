// How each call keeps to KEYRING_TIMEOUT without a thread of ours: it runs libsecret's
// asynchronous API on a main context of its own, made the thread's default for the call, so that
// every callback of libsecret and GDBus comes back to this thread and this call only. A timeout
// source on that context cancels the call's GCancellable a little before the limit, and another
// ends the wait at the limit even when the cancelled operation has not reported back yet (a prompt
// being dismissed, say, waits for the service's answer). Such an operation is abandoned: its
// completion record and the context stay allocated, held by the operation, and as nothing
// iterates that context again its callback never runs. A few bytes are lost in that rare case;
// nothing freed is ever touched.
//
// Each call opens its own connection to the service (secret_service_open, not the cached
// secret_service_get): a cached proxy would stay bound to the context of the call that made it.
#include "platform/Keyring.h"

#include <libsecret/secret.h>

#include "platform/CodePage.h"
#include "platform/WipeText.h"

namespace platform {
namespace {

// The cancellation comes this long before the limit, leaving the operation time to report back.
constexpr std::chrono::milliseconds kGraceAfterCancel{400};

const SecretSchema* PasswordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.orlapen.Orlapen.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"site", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s; // the rest zero: the end of the list
    }();
    return &schema;
}

KeyringReply Unavailable(KeyringTrouble trouble, std::string reason) {
    KeyringReply reply;
    reply.status = KeyringStatus::Unavailable;
    reply.reason = std::move(reason);
    reply.trouble = trouble;
    return reply;
}

// The words for each kind of trouble but Failed, which carries the service's own message.
KeyringReply Unavailable(KeyringTrouble trouble) {
    switch (trouble) {
    case KeyringTrouble::NoSessionBus:
        return Unavailable(trouble, "没有可用的会话总线");
    case KeyringTrouble::NoService:
        return Unavailable(trouble, "没有可用的密钥环服务");
    case KeyringTrouble::Locked:
        return Unavailable(trouble, "密钥环已锁定");
    case KeyringTrouble::NoAnswer:
    default:
        return Unavailable(KeyringTrouble::NoAnswer, "密钥环未响应");
    }
}

// Where one asynchronous operation reports back. The waiter frees it once the result is in; an
// abandoned operation keeps it.
struct Completion {
    GAsyncResult* result = nullptr;
};

void OnComplete(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<Completion*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

// One call to the keyring: context, cancellable, time limit, connection, and the first failure.
class CKeyringCall {
public:
    CKeyringCall() : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()) {
        g_main_context_push_thread_default(m_context);
        m_cancelTimer = AddTimer(KEYRING_TIMEOUT - kGraceAfterCancel, &CKeyringCall::OnCancelTime);
        m_limitTimer = AddTimer(KEYRING_TIMEOUT, &CKeyringCall::OnLimit);
    }
    ~CKeyringCall() {
        if (m_service)
            g_object_unref(m_service);
        for (GSource* timer : {m_cancelTimer, m_limitTimer}) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        g_main_context_pop_thread_default(m_context);
        g_object_unref(m_cancellable);
        g_main_context_unref(m_context);
    }
    CKeyringCall(const CKeyringCall&) = delete;
    CKeyringCall& operator=(const CKeyringCall&) = delete;

    bool Failed() const { return m_trouble != KeyringTrouble::None; }
    KeyringReply Failure() const { return Unavailable(m_trouble, m_reason); }

    // The service with a session open (secrets travel encrypted); null after a failure.
    SecretService* Service() {
        if (m_service || Failed())
            return m_service;
        Completion* done = new Completion;
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, m_cancellable, OnComplete,
                            done);
        if (GAsyncResult* result = Wait(done)) {
            GError* error = nullptr;
            m_service = secret_service_open_finish(result, &error);
            g_object_unref(result);
            if (!m_service)
                Fail(error, true);
        }
        return m_service;
    }

    // The items of the account's password, as SecretItem references to free with g_object_unref.
    GList* Search(const std::string& site, const std::string& account, SecretSearchFlags flags) {
        SecretService* service = Service();
        if (!service)
            return nullptr;
        GHashTable* attributes = Attributes(site, account);
        Completion* done = new Completion;
        secret_service_search(service, PasswordSchema(), attributes, flags, m_cancellable, OnComplete, done);
        g_hash_table_unref(attributes);
        GList* items = nullptr;
        if (GAsyncResult* result = Wait(done)) {
            GError* error = nullptr;
            items = secret_service_search_finish(service, result, &error);
            g_object_unref(result);
            Fail(error);
        }
        return items;
    }

    void Store(const std::string& site, const std::string& account, SecretValue* value) {
        SecretService* service = Service();
        if (!service)
            return;
        GHashTable* attributes = Attributes(site, account);
        const std::string label = "Orlapen: " + Cp936ToUtf8(account) + " @ " + Cp936ToUtf8(site);
        Completion* done = new Completion;
        secret_service_store(service, PasswordSchema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                             m_cancellable, OnComplete, done);
        g_hash_table_unref(attributes);
        if (GAsyncResult* result = Wait(done)) {
            GError* error = nullptr;
            secret_service_store_finish(service, result, &error);
            g_object_unref(result);
            Fail(error);
        }
    }

    void Delete(SecretItem* item) {
        Completion* done = new Completion;
        secret_item_delete(item, m_cancellable, OnComplete, done);
        if (GAsyncResult* result = Wait(done)) {
            GError* error = nullptr;
            secret_item_delete_finish(item, result, &error);
            g_object_unref(result);
            Fail(error);
        }
    }

private:
    GSource* AddTimer(std::chrono::milliseconds after, gboolean (*fire)(gpointer)) {
        GSource* timer = g_timeout_source_new(static_cast<guint>(after.count()));
        g_source_set_callback(timer, fire, this, nullptr);
        g_source_attach(timer, m_context);
        return timer;
    }
    static gboolean OnCancelTime(gpointer self) {
        auto* call = static_cast<CKeyringCall*>(self);
        call->m_bCancelled = true;
        g_cancellable_cancel(call->m_cancellable);
        return G_SOURCE_REMOVE;
    }
    static gboolean OnLimit(gpointer self) {
        static_cast<CKeyringCall*>(self)->m_bExpired = true;
        return G_SOURCE_REMOVE;
    }

    // The operation's result, to unref; null when the limit came first, and `done` stays the
    // operation's.
    GAsyncResult* Wait(Completion* done) {
        while (!done->result && !m_bExpired)
            g_main_context_iteration(m_context, TRUE);
        if (!done->result) {
            if (!Failed())
                Keep(Unavailable(KeyringTrouble::NoAnswer));
            return nullptr;
        }
        GAsyncResult* result = done->result;
        delete done;
        return result;
    }

    void Keep(const KeyringReply& failure) {
        m_trouble = failure.trouble;
        m_reason = failure.reason;
    }

    // Keeps the first failure; takes `error` (null: no failure).
    void Fail(GError* error, bool connecting = false) {
        if (!error)
            return;
        if (!Failed())
            Keep(Trouble(error, connecting));
        g_error_free(error);
    }

    KeyringReply Trouble(const GError* error, bool connecting) const {
        if (m_bCancelled || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return Unavailable(KeyringTrouble::NoAnswer);
        if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
            return Unavailable(KeyringTrouble::Locked);
        if (error->domain == G_DBUS_ERROR) {
            switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return Unavailable(KeyringTrouble::NoService);
            default:
                break;
            }
        }
        // Before any answer from a bus: there is no session bus to ask.
        if (connecting && !g_dbus_error_is_remote_error(error) && error->domain != G_DBUS_ERROR)
            return Unavailable(KeyringTrouble::NoSessionBus);
        std::string message = error->message ? error->message : "";
        message = message.substr(0, message.find('\n'));
        return Unavailable(KeyringTrouble::Failed, "密钥环出错：" + Utf8ToCp936(message));
    }

    static GHashTable* Attributes(const std::string& site, const std::string& account) {
        const std::string siteUtf8 = Cp936ToUtf8(site);
        const std::string accountUtf8 = Cp936ToUtf8(account);
        return secret_attributes_build(PasswordSchema(), "site", siteUtf8.c_str(), "account", accountUtf8.c_str(),
                                       nullptr);
    }

    GMainContext* m_context;
    GCancellable* m_cancellable;
    GSource* m_cancelTimer = nullptr;
    GSource* m_limitTimer = nullptr;
    SecretService* m_service = nullptr;
    bool m_bCancelled = false;
    bool m_bExpired = false;
    KeyringTrouble m_trouble = KeyringTrouble::None; // the first failure's
    std::string m_reason;                            // its words, code page 936
};

// Items that may still be locked: what the search's unlock left locked stays so.
bool IsLocked(gpointer item) { return secret_item_get_locked(SECRET_ITEM(item)); }

} // namespace

KeyringReply LookupPassword(const std::string& site, const std::string& account) {
    CKeyringCall call;
    GList* items = call.Search(site, account,
                               static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
    KeyringReply reply;
    reply.status = KeyringStatus::NotStored;
    bool locked = false;
    for (GList* i = items; i && reply.status == KeyringStatus::NotStored; i = i->next) {
        if (IsLocked(i->data)) {
            locked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(SECRET_ITEM(i->data));
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string utf8(bytes, length);
        secret_value_unref(value); // its secure memory is wiped as it goes
        reply.password = Utf8ToCp936(utf8);
        WipeText(utf8);
        reply.status = KeyringStatus::Done;
    }
    g_list_free_full(items, g_object_unref);
    if (call.Failed())
        return call.Failure();
    if (reply.status == KeyringStatus::NotStored && locked)
        return Unavailable(KeyringTrouble::Locked);
    return reply;
}

KeyringReply StorePassword(const std::string& site, const std::string& account, const std::string& password) {
    CKeyringCall call;
    if (!call.Service())
        return call.Failure();
    std::string utf8 = Cp936ToUtf8(password);
    SecretValue* value = secret_value_new(utf8.data(), static_cast<gssize>(utf8.size()), "text/plain");
    WipeText(utf8);
    call.Store(site, account, value);
    secret_value_unref(value);
    if (call.Failed())
        return call.Failure();
    KeyringReply reply;
    reply.status = KeyringStatus::Done;
    return reply;
}

KeyringReply ForgetPassword(const std::string& site, const std::string& account) {
    CKeyringCall call;
    GList* items = call.Search(site, account, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
    bool locked = false;
    for (GList* i = items; i && !call.Failed(); i = i->next) {
        if (IsLocked(i->data))
            locked = true;
        else
            call.Delete(SECRET_ITEM(i->data));
    }
    g_list_free_full(items, g_object_unref);
    if (call.Failed())
        return call.Failure();
    if (locked)
        return Unavailable(KeyringTrouble::Locked);
    KeyringReply reply;
    reply.status = KeyringStatus::Done;
    return reply;
}

} // namespace platform
