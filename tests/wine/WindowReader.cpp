// Reads a program's window from outside, as assistive tools do, for the Wine window tests
// (daily_test.py): what a user sees of each control, without a screenshot to interpret.
//
//   window_reader TITLE      (the main window's "Orlapen", the setup's "Orlapen 安装 ")
//
// For the visible top-level window of that title and each control inside it, one line of
// UTF-8 on standard output: CLASS<TAB>CHECK<TAB>TEXT, where CHECK is a button's check state
// (0 unticked, 1 ticked, 2 indeterminate) or - for what is no button. Status 0 when the window was
// found, 1 when not.
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

namespace {

std::string Utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), n, nullptr, nullptr);
    return text;
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    wchar_t title[256];
    const int n = GetWindowTextW(window, title, 256);
    if (IsWindowVisible(window) && std::wstring(title, n > 0 ? n : 0) == search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK NameTopLevel(HWND window, LPARAM) {
    wchar_t title[256];
    const int n = GetWindowTextW(window, title, 256);
    if (IsWindowVisible(window) && n > 0)
        std::fprintf(stderr, "window_reader: a window titled \"%s\"\n", Utf8(std::wstring(title, n)).c_str());
    return TRUE;
}

BOOL CALLBACK Describe(HWND control, LPARAM context) {
    auto* lines = reinterpret_cast<std::string*>(context);
    wchar_t kind[128];
    const int kindLength = GetClassNameW(control, kind, 128);
    const std::wstring className(kind, kindLength > 0 ? kindLength : 0);
    // WM_GETTEXT is carried across processes; its length first.
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    std::string check = "-";
    if (_wcsicmp(className.c_str(), L"Button") == 0)
        check = std::to_string(SendMessageW(control, BM_GETCHECK, 0, 0));
    for (wchar_t& c : text) {
        if (c == L'\t' || c == L'\r' || c == L'\n')
            c = L' ';
    }
    *lines += Utf8(className) + "\t" + check + "\t" + Utf8(text) + "\n";
    return TRUE;
}

} // namespace

int main() {
    // The title from the wide command line: the narrow one is in the system's code page.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2)
        return 2;
    Search search{argv[1]};
    LocalFree(argv);
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        // What there is instead, for the test's log.
        EnumWindows(NameTopLevel, 0);
        return 1;
    }
    std::string lines;
    EnumChildWindows(search.found, Describe, reinterpret_cast<LPARAM>(&lines));
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return 0;
}
