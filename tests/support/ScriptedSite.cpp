/*
 * Answers GET and POST requests from scripted pages, looked up by method and target, and runs a
 * study task against them. Scripts and counts are shared with the server's handlers, so m_lock
 * guards them; a new script restarts its count. Start must come before Task or Lines, as it makes
 * the task.
 */
#include "tests/support/ScriptedSite.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/CodePage.h"

namespace testsupport {

ScriptedSite::ScriptedSite() {
    auto respond = [this](const httplib::Request& req, httplib::Response& res) {
        std::string key = req.method + " " + req.target;
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_pages.find(key);
        if (it == m_pages.end() || it->second.empty()) {
            res.status = 404;
            return;
        }
        std::size_t& served = m_served[key];
        // With two answers, the third request has served = 2 and gets index min(2, 1) = 1, the
        // last one again.
        const Answer& answer = it->second[std::min(served, it->second.size() - 1)];
        ++served;
        if (!answer.resetHalfway) {
            res.set_content(answer.body, "text/html; charset=utf-8");
            return;
        }
        // The provider runs after this handler returns and m_lock is released, when answer may
        // have been replaced, so it shares a copy.
        auto body = std::make_shared<std::string>(answer.body);
        res.set_content_provider(body->size(), "text/html; charset=utf-8",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // For 10 bytes, the first call sends 5 at offset 0; the next
                                     // comes with offset 5 and ends it, short of the announced 10.
                                     if (offset >= body->size() / 2)
                                         return false; // drops the connection
                                     sink.write(body->data(), body->size() / 2);
                                     return true;
                                 });
    };
    m_server.Server().Get(".*", respond);
    m_server.Server().Post(".*", respond);
}

ScriptedSite::~ScriptedSite() {
    // The task goes first, while the server it talks to still runs.
    m_task.reset();
    m_server.Stop();
}

void ScriptedSite::Script(const std::string& request, std::vector<std::string> pagesCp936) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<Answer>& answers = m_pages[request];
    answers.clear();
    for (const std::string& page : pagesCp936)
        answers.push_back({platform::Cp936ToUtf8(page)});
    m_served[request] = 0;
}

void ScriptedSite::ScriptRaw(const std::string& request, std::string body, bool resetHalfway) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_pages[request] = {Answer{std::move(body), resetHalfway}};
    m_served[request] = 0;
}

void ScriptedSite::Start() {
    ASSERT_TRUE(m_server.Start());
    m_task = std::make_unique<CStudyTask>();
    m_task->m_strSiteUrl = m_server.BaseUrl();
    m_task->SetRequestPauseForTesting(std::chrono::milliseconds(1));
    m_task->SetRetryWaitForTesting(std::chrono::milliseconds(1));
}

std::vector<std::string> ScriptedSite::Lines() {
    std::lock_guard<std::mutex> hold(m_task->m_csLog);
    std::vector<std::string> lines;
    for (const std::string& line : m_task->m_log)
        lines.push_back(WithoutTimestamp(line));
    return lines;
}

std::vector<std::string> ScriptedSite::Requests() const {
    std::vector<std::string> seen;
    for (const RecordedRequest& r : m_server.Requests())
        seen.push_back(r.method + " " + r.target);
    return seen;
}

std::string ScriptedSite::BodyOf(const std::string& request, std::size_t n) const {
    for (const RecordedRequest& r : m_server.Requests()) {
        // The count drops on matches alone, as && skips n-- for other requests: n = 1 passes one
        // match and returns the second.
        if (r.method + " " + r.target == request && n-- == 0)
            return r.body;
    }
    return {};
}

std::string WithoutTimestamp(const std::string& line) {
    // "[HH:MM:SS] " is 11 bytes.
    return line.size() >= 11 && line[0] == '[' && line[9] == ']' ? line.substr(11) : line;
}

} // namespace testsupport
