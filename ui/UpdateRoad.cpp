#include "ui/UpdateRoad.h"

#include "ui/MessageBox.h"
#include "ui/UpdaterDlg.h"

UpdateRoadOutcome RunUpdateRoad(wxWindow* parent, CUpdateOffer& offer) {
    CUpdateRoadEnv env;
    env.runDialog = [parent](const std::string& target, const std::string& baseUrl) {
        return RunUpdaterDialog(parent, target, baseUrl);
    };
    env.showMessage = [parent](const std::string& text, const std::string& caption) {
        ShowMessageBox(parent, text, caption);
    };
    return offer.RunRoad(std::move(env));
}
