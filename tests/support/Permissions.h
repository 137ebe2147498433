// "Private" as the tests check it on each system, independently of the code under test: the
// owner and the mode bits on Linux, the owner and the DACL on Windows.
#pragma once

#include <string>

namespace testsupport {

// True when `path` is this user's and nobody else may open it, the system's own accounts aside
// (root on Linux; SYSTEM and the administrators on Windows, who may read any file anyway).
bool IsPrivateToThisUser(const std::string& path);

// While it lives, whatever is made inside `dir` is open to everybody unless the code making it
// says otherwise: umask 0 on Linux; on Windows an inheritable entry in the directory's DACL that
// lets everyone read. So only the code's own care can make a file private there.
class COpenToEverybody {
public:
    explicit COpenToEverybody(const std::string& dir);
    ~COpenToEverybody();
    COpenToEverybody(const COpenToEverybody&) = delete;
    COpenToEverybody& operator=(const COpenToEverybody&) = delete;

private:
    unsigned m_savedMask = 0;
};

} // namespace testsupport
