/*
 * Fills in the two steps of the road that need the user, both over `parent`, and hands back its
 * outcome.
 */
#include "ui/UpdateRoad.h"

#include "ui/MessageBox.h"
#include "ui/UpdaterDlg.h"

UpdateRoadOutcome RunUpdateRoad(wxWindow* parent, CUpdateOffer& offer) {
    CUpdateRoadEnv env;
    // False when Escape or the close box ended the dialog.
    env.runDialog = [parent](const std::vector<ReleaseFile>& files, const std::string& baseUrl) {
        return RunUpdaterDialog(parent, files, baseUrl);
    };
    env.showMessage = [parent](const std::string& text, const std::string& caption) {
        ShowMessageBox(parent, text, caption);
    };
    return offer.RunRoad(std::move(env));
}
