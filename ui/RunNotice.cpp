#include "ui/RunNotice.h"

#include <wx/log.h>
#include <wx/notifmsg.h>

#include "ui/GuiText.h"
#include "ui/RunTitle.h"

CRunNotice::CRunNotice() = default;
CRunNotice::~CRunNotice() = default;

void CRunNotice::Show(wxWindow* parent, const std::string& summary) {
    // Without a notification service the toolkit logs an error, which a GUI program would show
    // in a message box of its own.
    wxLogNull quiet;
    m_message = std::make_unique<wxNotificationMessage>(IdleTitle(), FromAnsi(summary), parent, wxICON_INFORMATION);
    m_message->Show(wxNotificationMessage::Timeout_Auto);
}
