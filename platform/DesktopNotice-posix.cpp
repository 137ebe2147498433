// One synchronous call on a private connection: the shared session connection would keep a GDBus
// worker thread for the rest of the process, and a notice is made once, at the end of a run.
#include "platform/DesktopNotice.h"

#include <gio/gio.h>

#include "platform/CodePage.h"

namespace platform {

bool ShowDesktopNotice(const std::string& title, const std::string& body, NoticeUrgency urgency) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    const std::string utf8Title = Cp936ToUtf8(title);
    const std::string utf8Body = Cp936ToUtf8(body);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("org.orlapen.Orlapen"));
    // The urgency levels of the notification specification: 1 normal, 2 critical.
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgency == NoticeUrgency::Critical ? 2 : 1));
    // A critical one never expires (0); the others when the service decides (-1).
    const gint32 expires = urgency == NoticeUrgency::Critical ? 0 : -1;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susssasa{sv}i)", "Orlapen", 0u, "org.orlapen.Orlapen", utf8Title.c_str(), utf8Body.c_str(),
                      &actions, &hints, expires),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(std::chrono::milliseconds(NOTICE_TIMEOUT).count()), nullptr, &error);
    g_clear_error(&error);
    const bool shown = reply != nullptr;
    if (reply != nullptr)
        g_variant_unref(reply);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return shown;
}

} // namespace platform
