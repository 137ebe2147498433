#include "platform/PrivateSecurity-win32.h"

#include <aclapi.h>

#include "platform/WideText-win32.h"

namespace platform {

std::string CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    std::string sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        sid.assign(static_cast<const char*>(user->User.Sid), GetLengthSid(user->User.Sid));
    }
    CloseHandle(token);
    return sid;
}

CPrivateSecurity::CPrivateSecurity() : m_sid(CurrentUserSid()) {
    if (m_sid.empty())
        return;
    PSID sid = m_sid.data();
    m_acl.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid), '\0');
    auto* acl = reinterpret_cast<ACL*>(m_acl.data());
    m_bReady = InitializeAcl(acl, static_cast<DWORD>(m_acl.size()), ACL_REVISION) &&
               AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                     sid) &&
               InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorOwner(&m_descriptor, sid, FALSE) &&
               SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
               SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
}

SECURITY_ATTRIBUTES* CPrivateSecurity::Attributes() { return m_bReady ? &m_attributes : nullptr; }

bool IsPrivateDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    std::string user = CurrentUserSid();
    if (user.empty())
        return false;
    PSID owner = nullptr;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = Widen(path);
    if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A null DACL lets everybody in.
    bool isPrivate = owner && EqualSid(owner, user.data()) && dacl;
    for (DWORD i = 0; isPrivate && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            isPrivate = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
            isPrivate = EqualSid(sid, user.data()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                        IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
        } else if (header->AceType != ACCESS_DENIED_ACE_TYPE) {
            isPrivate = false; // callback or object entries: not what we make
        }
    }
    LocalFree(descriptor);
    return isPrivate;
}

} // namespace platform
