#include "ui/UpdateRoad.h"

#include "ui/MessageBox.h"
#include "ui/UpdaterDlg.h"
#include "update/UpdateRoadCore.h"

void RunUpdateRoad(const std::string& programPath) {
    CUpdateRoadEnv env;
    env.runDialog = RunUpdaterDialog;
    env.showMessage = [](const std::string& text, const std::string& caption) {
        ShowMessageBox(nullptr, text, caption);
    };
    RunUpdateRoadWith(programPath, env);
}
