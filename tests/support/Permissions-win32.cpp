/*
 * Judges a path by its owner and the entries of its DACL, and gives a directory a DACL whose
 * inheritable entries let everyone read. Both jobs compare or grant by SID, which UserSid reads
 * from the process token and returns as a copy; Wide turns UTF-8 paths into the wide form the
 * calls take.
 */
#include "tests/support/Permissions.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

namespace testsupport {
namespace {

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// The process's user, as bytes of its SID.
std::string UserSid() {
    HANDLE token = nullptr;
    std::string sid;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    DWORD size = 0;
    // Asked with no buffer, the call fails but sets size to the bytes needed; the second call
    // fills a buffer of that size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        // The SID lies inside buffer, so its bytes are copied out before buffer goes.
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        sid.assign(static_cast<const char*>(user), GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

} // namespace

bool IsPrivateToThisUser(const std::string& path) {
    std::wstring wide = Wide(path);
    std::string user = UserSid();
    PSID owner = nullptr;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() ||
        GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A null DACL grants everyone full access, so it counts as not private; an empty one has no
    // entries and passes the loop.
    bool isPrivate = owner && dacl && EqualSid(owner, user.data());
    for (DWORD i = 0; isPrivate && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        isPrivate = GetAce(dacl, i, &ace);
        if (isPrivate && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            // SidStart is the first word of a SID stored in the entry itself, so its address is
            // the SID's.
            PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
            isPrivate = EqualSid(sid, user.data()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                        IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
        }
    }
    LocalFree(descriptor);
    return isPrivate;
}

COpenToEverybody::COpenToEverybody(const std::string& dir) {
    std::string user = UserSid();
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (user.empty() || !AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return;
    EXPLICIT_ACCESSW entries[2] {};
    const struct {
        PSID sid;
        DWORD rights;
    } grants[] = {{user.data(), GENERIC_ALL}, {everyone, GENERIC_READ}};
    for (int i = 0; i < 2; ++i) {
        entries[i].grfAccessPermissions = grants[i].rights;
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.ptstrName = static_cast<LPWSTR>(grants[i].sid);
    }
    ACL* acl = nullptr;
    if (SetEntriesInAclW(2, entries, nullptr, &acl) == ERROR_SUCCESS) {
        std::wstring wide = Wide(dir);
        // With no old ACL given above, acl holds just the two entries; the protected flag keeps
        // the parent directory's entries from being added to them.
        SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                              nullptr);
        LocalFree(acl);
    }
    FreeSid(everyone);
}

COpenToEverybody::~COpenToEverybody() = default;

} // namespace testsupport
