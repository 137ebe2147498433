// The Credential Manager holds generic credentials per logon session; it answers at once, so no
// call needs a time limit of its own.
#include "platform/Keyring.h"

#include <windows.h>
#include <wincred.h>

#include "platform/CodePage.h"
#include "platform/WideText-win32.h"
#include "platform/WipeText.h"

namespace platform {
namespace {

// The key under which all three calls find a credential: changing its form would leave passwords
// already stored out of reach.
std::wstring TargetName(const std::string& site, const std::string& account) {
    return Widen("Orlapen/" + Cp936ToUtf8(site) + "/" + Cp936ToUtf8(account));
}

KeyringReply Reply(KeyringStatus status) {
    KeyringReply reply;
    reply.status = status;
    return reply;
}

KeyringReply Unavailable(DWORD error) {
    KeyringReply reply;
    reply.status = KeyringStatus::Unavailable;
    if (error == ERROR_NO_SUCH_LOGON_SESSION)
        reply.reason = "没有可用的凭据管理器";
    else
        reply.reason = "凭据管理器出错：" + Utf8ToCp936(SystemErrorText(error));
    return reply;
}

// Zeroes a wide string's whole buffer, as WipeText does for narrow ones.
void WipeWide(std::wstring& text) {
    // Growing to the capacity needs no new buffer and brings the spare room, where longer text may
    // have been, under the wipe.
    text.resize(text.capacity());
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

} // namespace

KeyringReply LookupPassword(const std::string& site, const std::string& account) {
    CREDENTIALW* credential = nullptr;
    if (!CredReadW(TargetName(site, account).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const DWORD error = GetLastError();
        // ERROR_NOT_FOUND is an answer, not a failure of the Credential Manager.
        return error == ERROR_NOT_FOUND ? Reply(KeyringStatus::NotStored) : Unavailable(error);
    }
    // The blob size counts bytes and the text has no terminator: 16 bytes make 8 wchar_t.
    std::wstring wide(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                      credential->CredentialBlobSize / sizeof(wchar_t));
    // Must come before CredFree, after which the buffer is no longer ours to touch.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    std::string utf8 = Narrow(wide);
    WipeWide(wide);
    KeyringReply reply = Reply(KeyringStatus::Done);
    reply.password = Utf8ToCp936(utf8);
    WipeText(utf8);
    return reply;
}

KeyringReply StorePassword(const std::string& site, const std::string& account, const std::string& password) {
    std::string utf8 = Cp936ToUtf8(password);
    std::wstring wide = Widen(utf8);
    WipeText(utf8);
    // Named variables, since the structure only points at their text, which must live until
    // CredWriteW returns.
    std::wstring target = TargetName(site, account);
    std::wstring user = Widen(Cp936ToUtf8(account));
    CREDENTIALW credential {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<BYTE*>(wide.data());
    // The credential outlasts the logon session, for this user on this machine only.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // With flags 0 a credential of the same name and type is replaced, so storing again updates
    // the password.
    const bool stored = CredWriteW(&credential, 0);
    // Read before the wipe and the string work of Unavailable, which could change the last error;
    // it means something only when the write failed.
    const DWORD error = GetLastError();
    WipeWide(wide);
    return stored ? Reply(KeyringStatus::Done) : Unavailable(error);
}

KeyringReply ForgetPassword(const std::string& site, const std::string& account) {
    if (CredDeleteW(TargetName(site, account).c_str(), CRED_TYPE_GENERIC, 0))
        return Reply(KeyringStatus::Done);
    const DWORD error = GetLastError();
    // Forgetting what was never stored is done too.
    return error == ERROR_NOT_FOUND ? Reply(KeyringStatus::Done) : Unavailable(error);
}

} // namespace platform
