#include "ui/MessageBox.h"

#include <wx/msgdlg.h>

#include "ui/GuiText.h"

namespace {
MessageBoxHook g_hook;
}

void ShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption) {
    if (g_hook) {
        g_hook(text, caption);
        return;
    }
    wxMessageDialog box(parent, FromAnsi(text), FromAnsi(caption), wxOK | wxICON_NONE | wxCENTRE);
    box.ShowModal();
}

void SetMessageBoxHookForTesting(MessageBoxHook hook) { g_hook = std::move(hook); }
