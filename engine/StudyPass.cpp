// One study pass: the player page and its three AJAX postbacks, each carrying the view state and
// fingerprints that the previous answer issued.
#include "engine/StudyTask.h"
#include "web/TextRoutines.h"

namespace {

constexpr std::string_view kControlFingerprints = "__CONTROL_FINGERPRINTS_AjaxPanel1\",\"";
constexpr std::string_view kScriptFingerprints = "__MAGICAJAX_SCRIPT_FINGERPRINTS\"].value=\"";
constexpr std::string_view kPageViewState = "__VIEWSTATE\" value=\"";
constexpr std::string_view kAjaxViewState = "__VIEWSTATE\",\"";

std::string PostbackBody(const char* target, const std::string& controlFingerprints,
                         const std::string& scriptFingerprints, const std::string& viewState) {
    // Fingerprints go out exactly as scraped; only the view state is form-encoded.
    return std::string("__AJAXCALL=true&__EVENTARGUMENT=&__EVENTTARGET=") + target +
           "&__CONTROL_FINGERPRINTS_AjaxPanel1=" + controlFingerprints +
           "&__MAGICAJAX_SCRIPT_FINGERPRINTS=" + scriptFingerprints + "&__VIEWSTATE=" + UrlEncode(viewState);
}

} // namespace

void CStudyTask::RunStudyPass(std::string playerPath) {
    const std::string page = GetPage(playerPath, "");
    std::string controlFingerprints = ExtractBetween(page, kControlFingerprints, "\"");
    const std::string scriptFingerprints = ExtractBetween(page, kScriptFingerprints, "\"");
    std::string viewState = ExtractBetween(page, kPageViewState, "\"");

    for (const char* target : {"lnkInit", "lnkLoading"}) {
        const std::string answer =
            PostPage(playerPath, PostbackBody(target, controlFingerprints, scriptFingerprints, viewState), "");
        // A value missing from the answer becomes empty; the old one is not reused.
        controlFingerprints = ExtractBetween(answer, kControlFingerprints, "\"");
        viewState = ExtractBetween(answer, kAjaxViewState, "\"");
    }
    PostPage(playerPath,
             PostbackBody("IbtnAffirm", controlFingerprints, scriptFingerprints, viewState) +
                 "&IbtnAffirm.x=10&IbtnAffirm.y=10",
             "");
}
