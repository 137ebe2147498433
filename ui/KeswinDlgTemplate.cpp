// Template 102 of the main dialog: every control's place and size in dialog units, converted to
// pixels with the dialog's own font, so the layout scales with the font as a dialog template does.
//
// Changed from the original template: the two fields are 100 units wide instead of 82, so that an
// 18-character identity-card number (the site's usual account) shows whole at the desktop font,
// and Start and the version move right with them (the version label also clear of its caption).
// The "记住密码" check box under the password field is ours too, at the height of a template's
// check box, and comes after the password in the tab order; so are the "每天自动学习" box under it
// with its time field, for which the site's line moves down 10 units.
#include "ui/KeswinDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/font.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/Release.h"
#include "ui/GuiText.h"

namespace {

enum class Kind { Label, Edit, Check, Button, Log };

struct CTemplateItem {
    int id;
    Kind kind;
    const char* text; // code page 936; null for the texts that are set at run time
    int x, y, cx, cy; // dialog units
    long style;
};

// In template order, which is also the tab order.
constexpr int ID_NONE = wxID_STATIC;
const CTemplateItem TEMPLATE_102[] = {
    {ID_NONE, Kind::Label, "账   号", 13, 13, 22, 8, 0},
    {ID_NONE, Kind::Label, "密   码", 13, 31, 22, 8, 0},
    {CKeswinDlg::IDC_ACCOUNT, Kind::Edit, "", 39, 10, 100, 14, 0},
    {CKeswinDlg::IDC_PASSWORD, Kind::Edit, "", 39, 28, 100, 14, wxTE_PASSWORD},
    {CKeswinDlg::IDC_REMEMBER, Kind::Check, "记住密码", 39, 46, 100, 10, 0},
    {CKeswinDlg::IDC_DAILY, Kind::Check, "每天自动学习", 39, 59, 64, 10, 0},
    {CKeswinDlg::IDC_DAILY_TIME, Kind::Edit, "08:00", 105, 57, 34, 14, 0},
    {CKeswinDlg::IDC_START, Kind::Button, "开始学习", 145, 34, 50, 27, 0},
    {ID_NONE, Kind::Label, "版本：", 164, 16, 26, 8, 0},
    {CKeswinDlg::IDC_VERSION, Kind::Label, nullptr, 192, 16, 44, 8, 0},
    {ID_NONE, Kind::Label, nullptr, 39, 78, 167, 8, 0},
    {CKeswinDlg::IDC_LOG, Kind::Log, "", 7, 97, 245, 130,
     wxTE_MULTILINE | wxTE_RICH2 | wxTE_READONLY | wxVSCROLL},
};

// The dialog's client area in dialog units.
constexpr int DIALOG_CX = 259;
constexpr int DIALOG_CY = 234;
// The template's font size: the shell dialog font at 9 points.
constexpr int DIALOG_FONT_POINTS = 9;

} // namespace

void CKeswinDlg::CreateControls() {
    // The font comes first: dialog units are measured in it, and every control inherits it.
    SetFont(wxFont(wxFontInfo(DIALOG_FONT_POINTS)));

    const wxSize client = ConvertDialogToPixels(wxSize(DIALOG_CX, DIALOG_CY));
    const std::string siteLine = std::string("此软件可用于 ") + m_task.m_strSiteUrl + " 挂机学习";

    for (const CTemplateItem& item : TEMPLATE_102) {
        const wxPoint at = ConvertDialogToPixels(wxPoint(item.x, item.y));
        const wxSize size = ConvertDialogToPixels(wxSize(item.cx, item.cy));
        std::string text;
        if (item.text)
            text = item.text;
        else if (item.id == IDC_VERSION)
            text = RELEASE_TAG;
        else
            text = siteLine;

        switch (item.kind) {
        case Kind::Label: {
            auto* label =
                new wxStaticText(this, item.id, FromAnsi(text), at, size, wxALIGN_LEFT | wxST_NO_AUTORESIZE);
            // The template's widths were measured in the shell dialog font; a wider desktop font
            // would cut a label short ("v2017050"). Grow it to its text, within the dialog.
            const int room = client.x - at.x;
            const int wanted = std::min(label->GetBestSize().x, room);
            if (wanted > size.x)
                label->SetSize(wxSize(wanted, size.y));
            break;
        }
        case Kind::Edit: {
            auto* edit = new wxTextCtrl(this, item.id, FromAnsi(text), at, size, item.style);
            (item.id == IDC_ACCOUNT ? m_editAccount : item.id == IDC_PASSWORD ? m_editPassword : m_editDailyTime) = edit;
            break;
        }
        case Kind::Check:
            // Unchecked until a stored password (a daily run) is found for the account.
            (item.id == IDC_REMEMBER ? m_checkRemember : m_checkDaily) =
                new wxCheckBox(this, item.id, FromAnsi(text), at, size);
            break;
        case Kind::Button:
            new wxButton(this, item.id, FromAnsi(text), at, size);
            break;
        case Kind::Log:
            // No text limit of our own: a long run may fill the pane with any amount of text.
            m_richLog = new wxTextCtrl(this, item.id, wxEmptyString, at, size, item.style);
            break;
        }
    }

    SetClientSize(client);
    // Fixed size: the frame has no resize border, and the size hints pin it as well.
    SetSizeHints(GetSize(), GetSize());
}
