// The paced page requests of a study task: every request to the training site goes through here.
#include "web/TextRoutines.h"

#include "engine/StudyTask.h"

namespace {
constexpr std::string_view kScheme = "http://";
}

std::string CStudyTask::GetPage(const std::string& path, const std::string& referer) {
    PauseBeforeRequest();
    std::string body = m_http.Get(MakeAbsoluteUrl(path), referer);
    // An aborted transfer returns whatever had arrived; it must not be judged as the site's answer.
    ThrowIfStopped();
    return Utf8ToAnsi(body);
}

std::string CStudyTask::PostPage(const std::string& path, const std::string& body, const std::string& referer) {
    PauseBeforeRequest();
    std::string answer = m_http.Post(MakeAbsoluteUrl(path), body, referer);
    ThrowIfStopped();
    return Utf8ToAnsi(answer);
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
