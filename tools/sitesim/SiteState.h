// Everything the simulated site remembers: accounts and their progress, the login view states it
// issued, the signed-in sessions, and per session and course where the player's postback sequence
// stands. Also the request log.
//
// Thread-safe: every method takes the one lock, so the server's worker threads and the test thread
// may call in at any time. Results are copies.
#pragma once

#include "tools/sitesim/SiteSim.h"
#include "tools/sitesim/Tokens.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sitesim::detail {

// The values a player page or an AJAX answer hands to the browser for its next postback.
struct PlayerTokens {
    std::string viewState;
    std::string controlFingerprints;
    std::string scriptFingerprints;
};

// The fields of one AJAX postback to the player, as decoded from the form.
struct PlayerPostback {
    bool ajaxCall = false;
    std::string eventTarget;
    std::string controlFingerprints;
    std::string scriptFingerprints;
    std::string viewState;
    bool imageCoordinates = false; // IbtnAffirm.x and IbtnAffirm.y present
};

enum class PostbackOutcome {
    Accepted,  // the next step of the sequence; the answer carries the tokens for the one after
    Completed, // IbtnAffirm closed the sequence and the progress moved
    Refused,   // out of order or stale values: the sequence starts over from the player page
};

struct PostbackAnswer {
    PostbackOutcome outcome = PostbackOutcome::Refused;
    PlayerTokens tokens;
};

class SiteState {
public:
    explicit SiteState(Options options);

    // Counts and logs one request ("GET /target") with the time it came, and returns its number
    // for NoteAnswer; a scheduled expiry takes effect here, before the request is handled.
    std::size_t NoteRequest(std::string line);
    // The status that request `number` was answered with.
    void NoteAnswer(std::size_t number, int status);
    std::vector<std::string> RequestLog() const;
    std::vector<ServedRequest> ServedRequests() const;
    int RequestCount() const;

    void ExpireSessions();
    void ExpireSessionsAfterRequests(int requests);

    std::string IssueLoginViewState();
    bool WasLoginViewStateIssued(const std::string& viewState) const;

    // A new session id when the credentials match an account; nullopt otherwise.
    std::optional<std::string> SignIn(const std::string& userId, const std::string& password);
    // The signed-in account (with its current progress), or nullopt for an unknown session.
    std::optional<Account> AccountOf(const std::string& sessionId) const;

    int Percent(const std::string& userId, const std::string& courseId) const;

    // Opens a new player sequence for the course: nullopt when the session is unknown or the
    // account has no such course.
    std::optional<PlayerTokens> OpenPlayer(const std::string& sessionId, const std::string& courseId);
    // nullopt when the session is unknown.
    std::optional<PostbackAnswer> Postback(const std::string& sessionId, const std::string& courseId,
                                           const PlayerPostback& postback);

private:
    // Where a player sequence stands: 0 no page open, then the step expected next.
    struct PlayerSequence {
        int step = 0;
        PlayerTokens expected;
    };
    struct Session {
        size_t account = 0;
        std::map<std::string, PlayerSequence> players; // by lower-case course id
    };

    Course* FindCourse(size_t account, const std::string& courseId);

    mutable std::mutex m_mutex;
    Options m_options;
    TokenSource m_tokens;
    std::deque<std::string> m_loginViewStates;
    std::map<std::string, Session> m_sessions;
    std::vector<ServedRequest> m_requests;
    int m_nExpireCountdown = -1; // requests still served before the scheduled expiry; -1: none
};

} // namespace sitesim::detail
