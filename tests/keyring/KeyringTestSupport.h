// The keyring as the tests see it behind the layer's back: libsecret called directly.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace keyringtest {

// The schema the programs' items carry.
inline constexpr const char* kSchema = "org.orlapen.Orlapen.Password";

struct StoredItem {
    std::string schema;
    std::map<std::string, std::string> attributes; // UTF-8, "xdg:schema" included
    std::string secret;                            // UTF-8; empty while the item is locked
    bool inDefaultCollection = false;
};

// Every item, of any schema and in any collection, whose attributes include all of `match`
// (UTF-8); nothing is unlocked for it. Empty when the keyring cannot be read (a failure of the test is recorded).
std::vector<StoredItem> FindItems(const std::map<std::string, std::string>& match);

// Locks the default collection, as a screen lock or `secret-tool lock` would. False (with a
// recorded failure) when it stays unlocked.
bool LockDefaultCollection();

// Sets (or, with nullptr, unsets) an environment variable for the lifetime of the object.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_saved;
    bool m_bWasSet = false;
};

} // namespace keyringtest

namespace platform {
enum class KeyringStatus;
enum class KeyringTrouble;
// Names in gtest's messages instead of bytes.
void PrintTo(KeyringStatus status, std::ostream* out);
void PrintTo(KeyringTrouble trouble, std::ostream* out);
} // namespace platform
