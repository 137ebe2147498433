#include "ui/UpdateRoad.h"

#include "ui/MessageBox.h"
#include "ui/UpdaterDlg.h"
#include "update/UpdateRoadCore.h"

void RunUpdateRoad(const std::string& programPath, const std::string& offeredTag) {
    CUpdateRoadEnv env;
    env.strOfferedTag = offeredTag;
    env.runDialog = RunUpdaterDialog;
    env.showMessage = [](const std::string& text, const std::string& caption) {
        ShowMessageBox(nullptr, text, caption);
    };
    RunUpdateRoadWith(programPath, env);
}
