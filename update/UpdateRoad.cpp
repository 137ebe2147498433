/*
 * Plugs the real update dialog and message box into the road's environment; every other member
 * keeps its default.
 */
#include "update/UpdateRoad.h"

#include "ui/MessageBox.h"
#include "update/UpdateRoadCore.h"
#include "update/UpdaterDlg.h"

void RunUpdateRoad(const std::string& programPath) {
    CUpdateRoadEnv env;
    env.runDialog = RunUpdaterDialog;
    env.showMessage = [](const std::string& text, const std::string& caption) {
        ShowMessageBox(nullptr, text, caption);
    };
    RunUpdateRoadWith(programPath, env);
}
