// "Readable by this user only" on Windows: a security descriptor whose owner is the current user
// and whose DACL is protected (nothing inherited from the parent) and grants full access to the
// current user alone, passed on to the files and directories made inside. Internal to platform/ on
// Windows. Any thread.
#pragma once

#include <string>

#include <windows.h>

namespace platform {

class CPrivateSecurity {
public:
    CPrivateSecurity();
    CPrivateSecurity(const CPrivateSecurity&) = delete;
    CPrivateSecurity& operator=(const CPrivateSecurity&) = delete;

    // Null when the descriptor could not be built (the caller then creates nothing).
    SECURITY_ATTRIBUTES* Attributes();

private:
    std::string m_sid; // the current user's SID, as bytes
    std::string m_acl; // the DACL, as bytes
    SECURITY_DESCRIPTOR m_descriptor {};
    SECURITY_ATTRIBUTES m_attributes {};
    bool m_bReady = false;
};

// The current user's SID as bytes; empty when the process token cannot be read.
std::string CurrentUserSid();

// A directory (not a reparse point) owned by the current user whose DACL lets nobody else in:
// every access-allowing entry names the current user, or the system itself or the
// administrators, who may read any file anyway (as root may on Linux; Windows grants them the
// user's own profile folders, and Wine shows the system in every DACL).
bool IsPrivateDirectory(const std::string& path);

} // namespace platform
