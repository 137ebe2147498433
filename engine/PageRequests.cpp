// The paced page requests of a study task: every request to the training site goes through here.
#include "web/TextRoutines.h"

#include <string>

#include "engine/CoursePage.h"
#include "engine/RequestFailure.h"
#include "engine/StudyTask.h"

namespace {

constexpr std::string_view kScheme = "http://";
// The waits before the first, second and third retry.
constexpr std::chrono::seconds kRetryWaits[CStudyTask::MAX_RETRIES] = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                                       std::chrono::seconds(45)};

} // namespace

std::string CStudyTask::GetPage(const std::string& path, const std::string& referer) {
    return RequestPage([&] { return m_http.Get(MakeAbsoluteUrl(path), referer); });
}

std::string CStudyTask::PostPage(const std::string& path, const std::string& body, const std::string& referer) {
    return RequestPage([&] { return m_http.Post(MakeAbsoluteUrl(path), body, referer); });
}

std::string CStudyTask::RequestPage(const std::function<std::string()>& send) {
    for (int retry = 0;; ++retry) {
        WaitUnlessStopped(m_pause);
        std::string body = send();
        // An aborted transfer returns whatever had arrived; it must not be judged as the site's answer.
        ThrowIfStopped();
        const RequestOutcome outcome = m_http.LastOutcome();
        if (outcome.Ok()) {
            std::string page = Utf8ToAnsi(body);
            body = std::string(); // a page may be 16 MiB: hold one copy at a time
            if (!m_bInLogin && IsSignInPage(page))
                throw CSignInLost{};
            return page;
        }
        if (retry == MAX_RETRIES || !IsTransient(outcome))
            throw CRequestFailed{outcome};
        const std::chrono::seconds wait = kRetryWaits[retry];
        AddLog("网络异常（" + DescribeFailure(outcome) + "），" + std::to_string(wait.count()) + " 秒后重试（" +
               std::to_string(retry + 1) + "/" + std::to_string(MAX_RETRIES) + "）");
        WaitUnlessStopped(m_retryWaitForTesting.count() > 0 ? m_retryWaitForTesting
                                                            : std::chrono::milliseconds(wait));
    }
}

std::string CStudyTask::MakeAbsoluteUrl(const std::string& path) const {
    if (path.compare(0, kScheme.size(), kScheme) == 0)
        return path;
    if (path == "/")
        return m_strSiteUrl;
    if (!path.empty() && path[0] == '/')
        return m_strSiteUrl + path;
    return m_strSiteUrl + "/" + path;
}
