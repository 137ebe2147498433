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

std::optional<CShownEnd> ShownEnd(const wxTextCtrl& field) {
    GtkWidget* widget = field.GetHandle();
    GtkWidget* child =
        widget && GTK_IS_SCROLLED_WINDOW(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    if (child == nullptr || !GTK_IS_TEXT_VIEW(child) || !gtk_widget_get_mapped(child))
        return std::nullopt;
    GtkTextView* view = GTK_TEXT_VIEW(child);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);

    // A final line end ends the last line; the empty line after it is not one the user reads.
    GtkTextIter lineStart;
    gtk_text_buffer_get_end_iter(buffer, &lineStart);
    if (gtk_text_iter_starts_line(&lineStart) && gtk_text_iter_get_line(&lineStart) > 0)
        gtk_text_iter_backward_line(&lineStart);
    gtk_text_iter_set_line_offset(&lineStart, 0);
    GtkTextIter lineEnd = lineStart;
    if (!gtk_text_iter_ends_line(&lineEnd))
        gtk_text_iter_forward_to_line_end(&lineEnd);

    CShownEnd shown;
    gchar* text = gtk_text_buffer_get_text(buffer, &lineStart, &lineEnd, FALSE);
    shown.lastLine = FromUtf8(text);
    g_free(text);
    // Both in the buffer's coordinates.
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    gint y = 0, height = 0;
    gtk_text_view_get_line_yrange(view, &lineStart, &y, &height);
    shown.bLastLineVisible = height > 0 && y >= visible.y && y + height <= visible.y + visible.height;
    shown.top = visible.y;
    GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    shown.bTallerThanField =
        vertical != nullptr && gtk_adjustment_get_upper(vertical) > gtk_adjustment_get_page_size(vertical);
    return shown;
}

void LayOutAgain(const wxTextCtrl& field) {
    GtkWidget* widget = field.GetHandle();
    GtkWidget* child =
        widget && GTK_IS_SCROLLED_WINDOW(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    if (child != nullptr)
        gtk_widget_queue_resize(child);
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
