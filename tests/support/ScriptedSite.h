// A training site made of canned pages, and a study task pointed at it.
//
// Pages are given in code page 936 (as the tests' literals are) and served as UTF-8, like the real
// site. A path can be given a sequence of answers: each request takes the next one and the last
// one repeats. Paths are matched with their query. The task's request pause and its waits before
// a retry are cut to 1 ms.
#pragma once

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "engine/StudyTask.h"
#include "tests/support/FakeServer.h"

namespace testsupport {

class ScriptedSite {
public:
    ScriptedSite();
    ~ScriptedSite();

    // Answers for "METHOD /path?query" (e.g. "GET /index.aspx"), in order; the last repeats.
    void Script(const std::string& request, std::vector<std::string> pagesCp936);
    // One answer sent byte for byte (no conversion); with `resetHalfway` the connection is
    // dropped after half of it, with the full length announced.
    void ScriptRaw(const std::string& request, std::string body, bool resetHalfway = false);
    void Start();

    CStudyTask& Task() { return *m_task; }
    FakeServer& Server() { return m_server; }

    // The log of the last run, without the time prefix of each line.
    std::vector<std::string> Lines();
    // Requests that reached the site, as "METHOD /path?query".
    std::vector<std::string> Requests() const;
    // The body of the n-th request to `request` (e.g. "POST /index.aspx"), or "" if none.
    std::string BodyOf(const std::string& request, std::size_t n = 0) const;

private:
    FakeServer m_server;
    std::mutex m_lock;
    struct Answer {
        std::string body; // as sent
        bool resetHalfway = false;
    };
    std::map<std::string, std::vector<Answer>> m_pages;
    std::map<std::string, std::size_t> m_served;
    std::unique_ptr<CStudyTask> m_task;
};

// Strips the "[HH:MM:SS] " prefix.
std::string WithoutTimestamp(const std::string& line);

} // namespace testsupport
