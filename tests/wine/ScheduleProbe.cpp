// platform/StudySchedule.h from a command line, for tests/wine/schedule_test.py, which looks at
// what the Task Scheduler keeps between one call and the next. Arguments and output are UTF-8:
//
//   schedule_probe schedule ACCOUNT HH:MM PROGRAM     Done | Unavailable: REASON
//   schedule_probe remove ACCOUNT                     Done | NotScheduled | Unavailable: REASON
//   schedule_probe list                               Done, then ACCOUNT<TAB>HH:MM per run
//   schedule_probe remove-all                         Done | Unavailable: REASON
//   schedule_probe move PROGRAM                       Done | Unavailable: REASON
//   schedule_probe sid                                Done, then the SID of the user who runs it
//   schedule_probe place FOLDER NAME ACCOUNT HH:MM PROGRAM
//       Done | Unavailable: HRESULT. Registers the definition of today's daily run as the task
//       NAME in FOLDER (\ or \Orlapen, made when missing) directly through the Task Scheduler, as
//       an earlier release or another user's program did.
//
// Exit status: 0 Done, 1 NotScheduled, 2 Unavailable, 3 usage.
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>
#include <taskschd.h>

#include "platform/StudyTime.h"
#include "platform/Arguments.h"
#include "platform/CodePage.h"
#include "platform/StudySchedule.h"
#include "platform/TaskDefinition.h"
#include "platform/Terminal.h"

namespace {

// The final cast turns the enum's value into the exit status, so Done, NotScheduled and
// Unavailable have to stay 0, 1 and 2. Accounts and reasons arrive in code page 936 and are
// converted before printing.
int Report(const platform::ScheduleReply& reply) {
    std::string text;
    switch (reply.status) {
    case platform::ScheduleStatus::Done:
        text = "Done\n";
        for (const platform::ScheduledStudy& study : reply.studies)
            text += platform::Cp936ToUtf8(study.account) + "\t" + FormatStudyTime(study.time) + "\n";
        break;
    case platform::ScheduleStatus::NotScheduled:
        text = "NotScheduled\n";
        break;
    case platform::ScheduleStatus::Unavailable:
        text = "Unavailable: " + platform::Cp936ToUtf8(reply.reason) + "\n";
        break;
    }
    platform::WriteText(stdout, text);
    return static_cast<int>(reply.status);
}

// The first call measures, the second converts. Passing the byte count instead of -1 keeps a
// terminator out of the result; an empty string makes both calls return 0 and comes back empty.
std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// With -1 the count n includes the terminator, so the string is made one shorter and the second
// call writes that zero over the string's own. If measuring fails, n is 0 and the result is empty.
std::string Utf8(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    return text;
}

int Sid() {
    HANDLE token = nullptr;
    // Receives the TOKEN_USER and the SID it points to. A SID takes at most 68 bytes, so 512 are
    // enough, and the SID stays readable after the token is closed.
    BYTE buffer[512];
    DWORD size = 0;
    wchar_t* text = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 2;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return 2;
    platform::WriteText(stdout, "Done\n" + Utf8(text) + "\n");
    LocalFree(text);
    return 0;
}

int Place(const std::string& folderPath, const std::string& name, const std::string& account,
          std::optional<StudyTime> time, const std::string& program) {
    std::tm now {};
    // Years count from 1900 and tm_mon stays 0, so the definition is built as of midnight on 1
    // January 2026, whatever the clock says. Days start at 1, so zero would not do.
    now.tm_year = 126;
    now.tm_mday = 1;
    std::string xml = platform::DailyStudyTaskXml(platform::Utf8ToCp936(account), time.value_or(StudyTime{8, 0}),
                                                  program, now);
    // Without a time, the definition made for 8:00 is altered: the 19 characters of the first
    // orlapen-daily-study are replaced and the triggers emptied, so no schedule starts the task.
    // The 11 is the length of the closing tag: with the tags at 100 and 180, 91 characters go.
    if (!time) {
        xml.replace(xml.find("orlapen-daily-study"), 19, "a run of long ago");
        const std::size_t triggers = xml.find("<Triggers>");
        xml.replace(triggers, xml.find("</Triggers>") + 11 - triggers, "<Triggers/>");
    }
    VARIANT none;
    VariantInit(&none);
    // Kept apart from hr, which later calls overwrite, because CoUninitialize may only balance a
    // CoInitializeEx that succeeded.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = com;
    ITaskService* service = nullptr;
    ITaskFolder* root = nullptr;
    ITaskFolder* folder = nullptr;
    IRegisteredTask* task = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(&service));
    if (SUCCEEDED(hr))
        hr = service->Connect(none, none, none, none);
    BSTR rootPath = SysAllocString(L"\\");
    BSTR path = SysAllocString(Wide(folderPath).c_str());
    BSTR taskName = SysAllocString(Wide(name).c_str());
    BSTR definition = SysAllocString(Wide(xml).c_str());
    if (SUCCEEDED(hr))
        hr = service->GetFolder(rootPath, &root);
    if (SUCCEEDED(hr) && folderPath == "\\") {
        folder = root;
        // folder and root are now the same object and the loop below releases both, so it needs a
        // second reference.
        folder->AddRef();
    } else if (SUCCEEDED(hr) && FAILED(root->GetFolder(path, &folder))) {
        hr = root->CreateFolder(path, none, &folder);
    }
    // A task of the same name is replaced. This logon type stores no password and runs the task
    // only while the user is logged on.
    if (SUCCEEDED(hr))
        hr = folder->RegisterTask(taskName, definition, TASK_CREATE_OR_UPDATE, none, none,
                                  TASK_LOGON_INTERACTIVE_TOKEN, none, &task);
    // Pointers that no call filled are still null and are skipped. The releases have to come
    // before CoUninitialize.
    for (IUnknown* object : std::initializer_list<IUnknown*>{task, folder, root, service}) {
        if (object)
            object->Release();
    }
    for (BSTR text : {rootPath, path, taskName, definition})
        SysFreeString(text);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    platform::WriteText(stdout, SUCCEEDED(hr) ? std::string("Done\n") : "Unavailable: " + std::string(code) + "\n");
    if (SUCCEEDED(com))
        CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    // The program itself is arguments[0], so each size tested below is the number of operands plus
    // two: schedule with three operands makes 5. A wrong count matches no branch and ends in 3.
    const std::string command = arguments.size() > 1 ? arguments[1] : "";
    if (command == "schedule" && arguments.size() == 5) {
        const std::optional<StudyTime> time = ParseStudyTime(arguments[3]);
        if (!time)
            return 3;
        return Report(platform::ScheduleDailyStudy(platform::Utf8ToCp936(arguments[2]), *time, arguments[4]));
    }
    if (command == "remove" && arguments.size() == 3)
        return Report(platform::RemoveDailyStudy(platform::Utf8ToCp936(arguments[2])));
    if (command == "list" && arguments.size() == 2)
        return Report(platform::ListDailyStudies());
    if (command == "remove-all" && arguments.size() == 2)
        return Report(platform::RemoveAllDailyStudies());
    if (command == "move" && arguments.size() == 3)
        return Report(platform::MoveEarlierDailyStudies(arguments[2]));
    if (command == "sid" && arguments.size() == 2)
        return Sid();
    if (command == "place" && arguments.size() == 7) {
        const std::optional<StudyTime> time = ParseStudyTime(arguments[5]);
        // A lone - passes as no time, and Place then registers a task without triggers; other text
        // that doesn't parse is a usage error.
        if (!time && arguments[5] != "-")
            return 3;
        return Place(arguments[2], arguments[3], arguments[4], time, arguments[6]);
    }
    return 3;
}
