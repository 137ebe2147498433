// CUserChanges: which controls of a dialog the user has changed, and when, counted in the user's
// changes. A question to a slow service (the keyring, the scheduler) carries the count at the
// moment it was asked; its answer may fill in only the controls untouched since, so that an answer
// never undoes what the user did meanwhile. UI thread.
#pragma once

#include <cstdint>
#include <map>

class wxWindow;

class CUserChanges {
public:
    // The user changed `control` (a click, a key). The dialog's own fills are not the user's.
    void Note(const wxWindow* control) { m_changedAt[control] = ++m_nCount; }
    // What a question asked now carries.
    std::uint64_t Count() const { return m_nCount; }
    // Whether the user has left `control` as it was when the question `asked` was asked.
    bool UntouchedSince(const wxWindow* control, std::uint64_t asked) const {
        const auto found = m_changedAt.find(control);
        return found == m_changedAt.end() || found->second <= asked;
    }

private:
    std::uint64_t m_nCount = 0;
    std::map<const wxWindow*, std::uint64_t> m_changedAt; // per control: the count at its last change
};
