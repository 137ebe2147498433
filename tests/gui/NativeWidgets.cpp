#include "tests/gui/NativeWidgets.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "ui/GuiText.h"

namespace guitest {
namespace {

// The X window of a GTK window that the X server shows (viewable: it can take the input focus),
// or 0. GTK counts a window as mapped as soon as it has asked for it; the server is asked here.
unsigned long MappedXWindow(GtkWidget* widget) {
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (window == nullptr || !GDK_IS_X11_WINDOW(window) || !gtk_widget_get_mapped(widget))
        return 0;
    const Window xWindow = gdk_x11_window_get_xid(window);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), xWindow, &attributes) ||
        attributes.map_state != IsViewable)
        return 0;
    return xWindow;
}

std::string FromUtf8(const char* text) {
    return text ? ToAnsi(wxString::FromUTF8(text)) : std::string();
}

} // namespace

unsigned long XWindowOf(const wxTopLevelWindow& window) {
    return MappedXWindow(window.GetHandle());
}

bool ShowsTypedText(const wxTextCtrl& field) {
    GtkWidget* widget = field.GetHandle();
    return !(widget && GTK_IS_ENTRY(widget)) || gtk_entry_get_visibility(GTK_ENTRY(widget));
}

std::optional<CShownMessageBox> ShownMessageBox() {
    std::optional<CShownMessageBox> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr && !found; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(widget))
            continue;
        const unsigned long xWindow = MappedXWindow(widget);
        if (xWindow == 0)
            continue;
        gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        found = CShownMessageBox{xWindow, FromUtf8(gtk_window_get_title(GTK_WINDOW(widget))), FromUtf8(text)};
        g_free(text);
    }
    g_list_free(windows);
    return found;
}

} // namespace guitest
