// The smallest wxWidgets dialog program, built the way orlapen.exe is (static wxWidgets, the same
// toolchain, flags and resources, stripped): what the desktop program's size and time to its first
// window are measured against (tests/wine/start_bench.py).
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

class CMinimalApp : public wxApp {
public:
    bool OnInit() override {
        wxDialog dlg(nullptr, wxID_ANY, "Minimal");
        new wxStaticText(&dlg, wxID_ANY, "Minimal", wxPoint(10, 10));
        new wxButton(&dlg, wxID_OK, "OK", wxPoint(10, 40));
        dlg.ShowModal();
        return false;
    }
};

wxIMPLEMENT_APP(CMinimalApp);
