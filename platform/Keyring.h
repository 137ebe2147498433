// Passwords kept for the user by the system, never in a file of ours.
//
// Linux: the desktop's keyring, the freedesktop Secret Service (GNOME Keyring, KeePassXC, KWallet),
// reached through libsecret. Items use the schema "org.orlapen.Orlapen.Password" with two
// attributes, "site" (the training site's base address) and "account", both UTF-8 in the keyring.
// Stored passwords go to the default collection ("login" in GNOME Keyring).
// Windows: the Credential Manager, one generic credential per site and account, named
// "Orlapen/<site>/<account>" with the account as its user name and the password as UTF-16 text.
//
// Any thread; one call at a time per thread. Each call returns within KEYRING_TIMEOUT whatever the
// service does (no session bus, no daemon, a keyring that stays locked): past it the call gives up
// and answers Unavailable. None of them throws, and no reason text ever holds the password.
//
// A call blocks its thread until it returns. On Linux it waits on a GLib main context of its own,
// so the caller's main loop (GTK's, on a GUI thread) does not run meanwhile; the bus may start the
// keyring daemon on demand, and a locked keyring may show its unlock prompt: both count against
// the limit. The Credential Manager answers at once.
#pragma once

#include <chrono>
#include <string>

namespace platform {

inline constexpr std::chrono::seconds KEYRING_TIMEOUT{5};

enum class KeyringStatus {
    Done,        // stored, found, or forgotten (forgetting what was never stored is Done too)
    NotStored,   // lookup only: the keyring answered, and holds no password for this account
    Unavailable, // no Secret Service answered in time, or the keyring stayed locked
};

// Why a keyring was Unavailable, for callers that treat the cases apart: a machine with no session
// bus at all (a server, a cron job) has no desktop keyring to speak of, while one that exists but
// does not serve is worth a word.
enum class KeyringTrouble {
    None,         // not Unavailable
    NoSessionBus, // no session bus to ask: none configured, or nothing listens where it should
    NoService,    // a bus, but no Secret Service on it and none it could start
    Locked,       // the keyring stayed locked
    NoAnswer,     // the service did not answer within KEYRING_TIMEOUT
    Failed,       // the bus or the service reported another error
};

struct KeyringReply {
    KeyringStatus status = KeyringStatus::Unavailable;
    std::string password; // LookupPassword with Done: the password, code page 936
    std::string reason;   // Unavailable: why, one line of code page 936
    // Unavailable: the kind of trouble `reason` tells of.
    KeyringTrouble trouble = KeyringTrouble::None;
};

// `site` is the base address as the programs use it; account and password are code page 936.
KeyringReply LookupPassword(const std::string& site, const std::string& account);
KeyringReply StorePassword(const std::string& site, const std::string& account,
                           const std::string& password);
KeyringReply ForgetPassword(const std::string& site, const std::string& account);

} // namespace platform
