// Every message box of the program goes through here, so that tests can answer them.
//
// UI thread only. Texts are code page 936. Boxes carry an OK button only and no icon.
#pragma once

#include <functional>
#include <string>

class wxWindow;

// Shows a modal box owned by `parent` (may be null) and returns when it is dismissed.
void ShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption);

// Test hook: while set, ShowMessageBox calls it instead of showing a box. Pass nullptr to restore.
using MessageBoxHook = std::function<void(const std::string& text, const std::string& caption)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);
