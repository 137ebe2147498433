/*
 * Keeps what the site remembers between requests: the request log, issued login view states,
 * sessions and course progress, all behind one mutex. A sign-in creates a session, opening the
 * player gives one of its courses a sequence with fresh tokens, and three postbacks with the right
 * targets and tokens walk that sequence to its end and add progress. Progress is stored in the
 * accounts, so it outlasts sessions and is shared by all sessions of an account.
 */
#include "tools/sitesim/SiteState.h"

#include "tools/sitesim/FormCodec.h"

#include <algorithm>

namespace sitesim::detail {

namespace {

// Enough for many clients signing in at once, small enough that a run's memory stays flat.
constexpr size_t kLoginViewStatesKept = 1024;

// Null for a step outside 1 to 3, which makes Postback() refuse whatever target arrives.
const char* ExpectedTarget(int step) {
    switch (step) {
    case 1:
        return "lnkInit";
    case 2:
        return "lnkLoading";
    case 3:
        return "IbtnAffirm";
    default:
        return nullptr;
    }
}

} // namespace

SiteState::SiteState(Options options) : m_options(std::move(options)) {}

// The returned index stays valid because the log only grows. The countdown is tested before it is
// lowered: after ExpireSessionsAfterRequests(2), two requests take it to 0 with the sessions
// intact, and the third clears them before it is answered and sets -1, which means off.
std::size_t SiteState::NoteRequest(std::string line) {
    const auto arrived = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    m_requests.push_back({std::move(line), arrived, 0});
    if (m_nExpireCountdown == 0) {
        m_sessions.clear();
        m_nExpireCountdown = -1;
    } else if (m_nExpireCountdown > 0) {
        --m_nExpireCountdown;
    }
    return m_requests.size() - 1;
}

void SiteState::NoteAnswer(std::size_t number, int status) {
    std::lock_guard lock(m_mutex);
    if (number < m_requests.size())
        m_requests[number].status = status;
}

std::vector<std::string> SiteState::RequestLog() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    lines.reserve(m_requests.size());
    for (const ServedRequest& request : m_requests)
        lines.push_back(request.line);
    return lines;
}

std::vector<ServedRequest> SiteState::ServedRequests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int SiteState::RequestCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

void SiteState::ExpireSessions() {
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
}

// Replaces a countdown already running; zero or less switches it off.
void SiteState::ExpireSessionsAfterRequests(int requests) {
    std::lock_guard lock(m_mutex);
    m_nExpireCountdown = requests > 0 ? requests : -1;
}

// Drops the oldest view state once more than 1024 are held, so a login page left open while 1024
// newer ones are issued can no longer sign in.
std::string SiteState::IssueLoginViewState() {
    std::lock_guard lock(m_mutex);
    m_loginViewStates.push_back(m_tokens.NewViewState());
    if (m_loginViewStates.size() > kLoginViewStatesKept)
        m_loginViewStates.pop_front();
    return m_loginViewStates.back();
}

bool SiteState::WasLoginViewStateIssued(const std::string& viewState) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_loginViewStates.begin(), m_loginViewStates.end(), viewState) !=
           m_loginViewStates.end();
}

// Each field is tried as received and as converted, independently of the other, and the first
// account matching both wins. A new sign-in leaves the account's earlier sessions valid.
std::optional<std::string> SiteState::SignIn(const std::string& userId, const std::string& password) {
    // The form may arrive in UTF-8 or, from a Chinese Windows client, in code page 936.
    const std::optional<std::string> userId936 = Cp936ToUtf8(userId);
    const std::optional<std::string> password936 = Cp936ToUtf8(password);
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_options.accounts.size(); ++i) {
        const Account& account = m_options.accounts[i];
        const bool idMatches = account.userId == userId || (userId936 && account.userId == *userId936);
        const bool passwordMatches =
            account.password == password || (password936 && account.password == *password936);
        if (idMatches && passwordMatches) {
            std::string id = m_tokens.NewSessionId();
            m_sessions[id] = Session{i, {}};
            return id;
        }
    }
    return std::nullopt;
}

std::optional<Account> SiteState::AccountOf(const std::string& sessionId) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return std::nullopt;
    return m_options.accounts[it->second.account];
}

// The user id must match exactly, the course id ignoring case.
int SiteState::Percent(const std::string& userId, const std::string& courseId) const {
    std::lock_guard lock(m_mutex);
    for (const Account& account : m_options.accounts) {
        if (account.userId != userId)
            continue;
        for (const Course& course : account.courses) {
            if (EqualsNoCase(course.id, courseId))
                return course.percent;
        }
    }
    return -1;
}

// Caller holds m_mutex. The pointer leads into m_options, so Postback() changes the stored
// progress through it.
Course* SiteState::FindCourse(size_t account, const std::string& courseId) {
    for (Course& course : m_options.accounts[account].courses) {
        if (EqualsNoCase(course.id, courseId))
            return &course;
    }
    return nullptr;
}

std::optional<PlayerTokens> SiteState::OpenPlayer(const std::string& sessionId, const std::string& courseId) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end() || FindCourse(it->second.account, courseId) == nullptr)
        return std::nullopt;
    // The lower-case key makes "C1" and "c1" share one sequence, in line with the course lookup.
    PlayerSequence& sequence = it->second.players[ToLowerAscii(courseId)];
    sequence.step = 1;
    sequence.expected = {m_tokens.NewViewState(), m_tokens.NewFingerprint(), m_tokens.NewFingerprint()};
    return sequence.expected;
}

// Returns nothing when the session is unknown, and a default answer when the postback is refused;
// callers must tell the two apart.
std::optional<PostbackAnswer> SiteState::Postback(const std::string& sessionId, const std::string& courseId,
                                                  const PlayerPostback& postback) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return std::nullopt;
    Course* course = FindCourse(it->second.account, courseId);
    PlayerSequence& sequence = it->second.players[ToLowerAscii(courseId)];
    const char* expectedTarget = ExpectedTarget(sequence.step);

    const bool inSequence = course != nullptr && expectedTarget != nullptr && postback.ajaxCall &&
                            postback.eventTarget == expectedTarget &&
                            postback.viewState == sequence.expected.viewState &&
                            postback.controlFingerprints == sequence.expected.controlFingerprints &&
                            postback.scriptFingerprints == sequence.expected.scriptFingerprints &&
                            (sequence.step != 3 || postback.imageCoordinates);
    // One wrong field discards the step and tokens reached so far, so a client cannot correct the
    // postback and send it again with its old tokens.
    if (!inSequence) {
        sequence = PlayerSequence{};
        return PostbackAnswer{};
    }

    PostbackAnswer answer;
    // The view state and control fingerprint change with every accepted step; the script
    // fingerprint stays the same for the whole sequence.
    answer.tokens = {m_tokens.NewViewState(), m_tokens.NewFingerprint(),
                     sequence.expected.scriptFingerprints};
    if (sequence.step == 3) {
        // Capped at 100: with 34 a pass, progress goes from 0 to 34, 68 and then 100 rather than
        // 102. `course` is not null here, as inSequence requires it.
        if (course->percent < 100)
            course->percent = std::min(100, course->percent + m_options.percentPerPass);
        sequence = PlayerSequence{};
        answer.outcome = PostbackOutcome::Completed;
    } else {
        ++sequence.step;
        sequence.expected = answer.tokens;
        answer.outcome = PostbackOutcome::Accepted;
    }
    return answer;
}

} // namespace sitesim::detail
