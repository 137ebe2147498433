// The Task Scheduler through its 2.0 API: taskschd's COM objects, in this process, talk to the
// Schedule service for us. Each call joins COM on its own thread for as long as it runs: the
// multithreaded apartment, or the single-threaded one the thread is in already (a window's thread),
// which serves as well; nothing outlives the call.
//
// The tasks live in the scheduler's root folder, where a user without elevation may always add
// tasks, and every user of the PC sees the others' there: each call touches only the tasks whose
// names carry the calling user's SID (TaskNameOfAccount).
#include "platform/StudySchedule.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>
#include <taskschd.h>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/TaskDefinition.h"
#include "platform/WideText-win32.h"

namespace platform {
namespace {

// Where earlier releases kept the tasks, named by the account alone.
constexpr const wchar_t* kEarlierFolder = L"\\Orlapen";

struct Releaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, Releaser>;

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text) : m_text(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return m_text; }
    BSTR* Out() {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    std::wstring Wide() const { return m_text ? std::wstring(m_text, SysStringLen(m_text)) : std::wstring(); }
    std::string Utf8() const { return Narrow(Wide()); }

private:
    BSTR m_text = nullptr;
};

VARIANT Empty() {
    VARIANT none;
    VariantInit(&none);
    return none;
}

class ComApartment {
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // RPC_E_CHANGED_MODE: the thread is in a single-threaded apartment, whose calls serve too.
    HRESULT Result() const { return m_result == RPC_E_CHANGED_MODE ? S_OK : m_result; }

private:
    const HRESULT m_result;
};

// One line, code page 936: the system's words for `hr` and its number.
std::string HresultText(HRESULT hr) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 ? Narrow(buffer, n) : std::string();
    if (buffer)
        LocalFree(buffer);
    text = text.substr(0, text.find_first_of("\r\n"));
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return Utf8ToCp936(text.empty() ? std::string(code) : text + " " + code);
}

ScheduleReply Reply(ScheduleStatus status) {
    ScheduleReply reply;
    reply.status = status;
    return reply;
}

ScheduleReply Unavailable(const std::string& what, HRESULT hr) {
    ScheduleReply reply;
    reply.status = ScheduleStatus::Unavailable;
    reply.reason = what + "（" + HresultText(hr) + "）";
    return reply;
}

bool IsMissing(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The user this process runs as: the SID as text and DOMAIN\name, UTF-8. The name is empty when
// the system cannot give it (a domain account while the domain cannot be reached).
struct User {
    std::string sid;
    std::string name;
};

HRESULT LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HRESULT CurrentUser(User& user) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return LastError();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(std::max<DWORD>(size, sizeof(TOKEN_USER)));
    const BOOL read = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    const HRESULT readError = read ? S_OK : LastError();
    CloseHandle(token);
    if (FAILED(readError))
        return readError;
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return LastError();
    user.sid = Narrow(text, wcslen(text));
    LocalFree(text);

    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        user.name = Narrow(std::wstring(domain, domainLength) + L"\\" + std::wstring(name, nameLength));
    return S_OK;
}

// The Task Scheduler, reached from this thread for one call, for the user who runs the program.
// The apartment comes first, so that it is left after every object of the call has been released.
struct Connection {
    ComApartment com;
    User user;
    ComPtr<ITaskService> service;
    ComPtr<ITaskFolder> root;

    // The reply to give instead when the user or the scheduler cannot be reached.
    std::optional<ScheduleReply> Open() {
        HRESULT hr = CurrentUser(user);
        if (FAILED(hr))
            return Unavailable("无法读取当前 Windows 用户", hr);
        hr = com.Result();
        if (FAILED(hr))
            return Unavailable("无法连接任务计划程序", hr);
        ITaskService* made = nullptr;
        hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(&made));
        if (FAILED(hr))
            return Unavailable("无法连接任务计划程序", hr);
        service.reset(made);
        // This computer, as the user who runs the program.
        hr = service->Connect(Empty(), Empty(), Empty(), Empty());
        if (FAILED(hr))
            return Unavailable("无法连接任务计划程序", hr);
        ITaskFolder* folder = nullptr;
        hr = service->GetFolder(Bstr(L"\\").Get(), &folder);
        root.reset(folder);
        if (FAILED(hr))
            return Unavailable("无法连接任务计划程序", hr);
        return std::nullopt;
    }

    std::wstring TaskName(const std::string& account) const { return Widen(TaskNameOfAccount(user.sid, account)); }
};

// Wine's Task Scheduler (8.0) registers, reads and deletes tasks but cannot count a folder's tasks
// (the collection answers E_NOTIMPL). Its store is a folder of files, one per task, named as the
// task is, under the system folder's Tasks (`folder`: L"" for the root, whose sub-folders are
// other folders' and not its tasks): that is read instead. Windows counts, and never comes here.
// A 32-bit program on 64-bit Windows that names the system folder reads SysWOW64 instead (the file
// system redirection of WoW64); the store is the system's own, in the real one. Elsewhere the
// calls fail and change nothing.
class NativeSystemFolder {
public:
    NativeSystemFolder() : m_off(Wow64DisableWow64FsRedirection(&m_state)) {}
    ~NativeSystemFolder() {
        if (m_off)
            Wow64RevertWow64FsRedirection(m_state);
    }
    NativeSystemFolder(const NativeSystemFolder&) = delete;
    NativeSystemFolder& operator=(const NativeSystemFolder&) = delete;

private:
    PVOID m_state = nullptr;
    BOOL m_off;
};

HRESULT TaskFileNames(const std::wstring& folder, std::vector<std::wstring>& names) {
    const NativeSystemFolder native;
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return E_NOTIMPL;
    const std::wstring pattern = std::wstring(system, length) + L"\\Tasks" + folder + L"\\*";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(error);
    }
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return S_OK;
}

// The names of the tasks in `folder` (at `path`: L"" for the root), hidden ones included.
HRESULT TaskNames(ITaskFolder* folder, const std::wstring& path, std::vector<std::wstring>& names) {
    IRegisteredTaskCollection* collection = nullptr;
    HRESULT hr = folder->GetTasks(TASK_ENUM_HIDDEN, &collection);
    if (FAILED(hr))
        return hr;
    const ComPtr<IRegisteredTaskCollection> tasks(collection);
    LONG count = 0;
    hr = tasks->get_Count(&count);
    if (hr == E_NOTIMPL)
        return TaskFileNames(path, names);
    if (FAILED(hr))
        return hr;
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index = Empty();
        index.vt = VT_I4;
        index.lVal = i;
        IRegisteredTask* item = nullptr;
        hr = tasks->get_Item(index, &item);
        if (FAILED(hr))
            return hr;
        const ComPtr<IRegisteredTask> task(item);
        Bstr name;
        hr = task->get_Name(name.Out());
        if (FAILED(hr))
            return hr;
        names.push_back(name.Wide());
    }
    return S_OK;
}

// The user's own tasks in the root folder, as (name, account); another user's, or anything else
// there, is left out.
HRESULT OurTasks(Connection& scheduler, std::vector<std::pair<std::wstring, std::string>>& tasks) {
    std::vector<std::wstring> names;
    const HRESULT hr = TaskNames(scheduler.root.get(), L"", names);
    for (const std::wstring& name : names) {
        if (const std::optional<std::string> account = AccountOfTaskName(scheduler.user.sid, Narrow(name)))
            tasks.emplace_back(name, *account);
    }
    return hr;
}

// The XML (UTF-8) of the task `name` in `folder`.
HRESULT TaskXml(ITaskFolder* folder, const std::wstring& name, std::string& xml, std::time_t* nextStart = nullptr) {
    IRegisteredTask* found = nullptr;
    HRESULT hr = folder->GetTask(Bstr(name).Get(), &found);
    if (FAILED(hr))
        return hr;
    const ComPtr<IRegisteredTask> task(found);
    Bstr text;
    hr = task->get_Xml(text.Out());
    if (SUCCEEDED(hr))
        xml = text.Utf8();
    // The scheduler's next start, in local time; none (0) when it has none or cannot say.
    DATE next = 0;
    SYSTEMTIME local {};
    if (nextStart && SUCCEEDED(task->get_NextRunTime(&next)) && next > 0 && VariantTimeToSystemTime(next, &local)) {
        std::tm when {};
        when.tm_year = local.wYear - 1900;
        when.tm_mon = local.wMonth - 1;
        when.tm_mday = local.wDay;
        when.tm_hour = local.wHour;
        when.tm_min = local.wMinute;
        when.tm_sec = local.wSecond;
        when.tm_isdst = -1;
        const std::time_t t = std::mktime(&when);
        *nextStart = t == static_cast<std::time_t>(-1) ? 0 : t;
    }
    return hr;
}

// Makes or replaces the account's task in the root folder.
ScheduleReply Register(Connection& scheduler, const std::string& account, StudyTime time, const std::string& program) {
    ScheduleReply refused = Reply(ScheduleStatus::Unavailable);
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59) {
        refused.reason = "时间无效";
        return refused;
    }
    std::tm now {};
    if (!LocalTime(std::time(nullptr), now)) {
        refused.reason = "无法读取本机时间";
        return refused;
    }
    const std::string xml = DailyStudyTaskXml(account, time, program, now);
    if (xml.empty()) {
        refused.reason = "账号或程序路径中有计划任务不能保存的字符";
        return refused;
    }
    // No user and no password: the task runs as the user registering it, in that user's session.
    IRegisteredTask* task = nullptr;
    const HRESULT hr = scheduler.root->RegisterTask(Bstr(scheduler.TaskName(account)).Get(), Bstr(Widen(xml)).Get(),
                                                    TASK_CREATE_OR_UPDATE, Empty(), Empty(),
                                                    TASK_LOGON_INTERACTIVE_TOKEN, Empty(), &task);
    if (task)
        task->Release();
    if (FAILED(hr))
        return Unavailable("无法创建计划任务", hr);
    return Reply(ScheduleStatus::Done);
}

// The account as it may stand in a one-line reason.
std::string OnOneLine(std::string account) {
    for (char& c : account) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return account;
}

// Moves one task of the earlier folder; the reason when it stays.
std::optional<std::string> MoveEarlierTask(Connection& scheduler, ITaskFolder* earlier, const std::wstring& name,
                                           const std::string& account, const std::string& xml,
                                           const std::string& program) {
    const std::string who = "账号 " + OnOneLine(account) + "：";
    const std::optional<StudyTime> time = StudyTimeOfTaskXml(xml);
    if (!time)
        return who + "已有的计划任务中没有学习时间";
    // An account that has a task of the current form already keeps it: that is the later choice.
    const std::wstring current = scheduler.TaskName(account);
    std::string unused;
    const bool hasCurrent = SUCCEEDED(TaskXml(scheduler.root.get(), current, unused));
    if (!hasCurrent) {
        const ScheduleReply made = Register(scheduler, account, *time, program);
        if (made.status != ScheduleStatus::Done)
            return who + made.reason;
    }
    const HRESULT hr = earlier->DeleteTask(Bstr(name).Get(), 0);
    if (FAILED(hr) && !IsMissing(hr)) {
        // Two tasks would start the account twice a day: the one just made goes again.
        if (!hasCurrent)
            scheduler.root->DeleteTask(Bstr(current).Get(), 0);
        return who + Unavailable("无法删除原来的计划任务", hr).reason;
    }
    return std::nullopt;
}

} // namespace

ScheduleReply ScheduleDailyStudy(const std::string& account, StudyTime time, const std::string& program) {
    Connection scheduler;
    if (const std::optional<ScheduleReply> refused = scheduler.Open())
        return *refused;
    return Register(scheduler, account, time, program);
}

ScheduleReply RemoveDailyStudy(const std::string& account) {
    Connection scheduler;
    if (const std::optional<ScheduleReply> refused = scheduler.Open())
        return *refused;
    const HRESULT hr = scheduler.root->DeleteTask(Bstr(scheduler.TaskName(account)).Get(), 0);
    if (IsMissing(hr))
        return Reply(ScheduleStatus::NotScheduled);
    if (FAILED(hr))
        return Unavailable("无法删除计划任务", hr);
    return Reply(ScheduleStatus::Done);
}

ScheduleReply ListDailyStudies() {
    Connection scheduler;
    if (const std::optional<ScheduleReply> refused = scheduler.Open())
        return *refused;
    std::vector<std::pair<std::wstring, std::string>> tasks;
    if (const HRESULT hr = OurTasks(scheduler, tasks); FAILED(hr))
        return Unavailable("无法读取计划任务", hr);

    ScheduleReply reply = Reply(ScheduleStatus::Done);
    for (const auto& [name, account] : tasks) {
        // What cannot be read is no daily run to show.
        std::string xml;
        std::time_t nextStart = 0;
        if (FAILED(TaskXml(scheduler.root.get(), name, xml, &nextStart)))
            continue;
        if (const std::optional<StudyTime> time = StudyTimeOfTaskXml(xml))
            reply.studies.push_back({account, *time, nextStart});
    }
    std::sort(reply.studies.begin(), reply.studies.end(),
              [](const ScheduledStudy& a, const ScheduledStudy& b) { return a.account < b.account; });
    return reply;
}

ScheduleReply RemoveAllDailyStudies() {
    Connection scheduler;
    if (const std::optional<ScheduleReply> refused = scheduler.Open())
        return *refused;
    std::vector<std::pair<std::wstring, std::string>> tasks;
    if (const HRESULT hr = OurTasks(scheduler, tasks); FAILED(hr))
        return Unavailable("无法读取计划任务", hr);
    // Every task that can go goes, whatever another refused.
    HRESULT refused = S_OK;
    for (const auto& task : tasks) {
        const HRESULT hr = scheduler.root->DeleteTask(Bstr(task.first).Get(), 0);
        if (FAILED(hr) && !IsMissing(hr) && SUCCEEDED(refused))
            refused = hr;
    }
    if (FAILED(refused))
        return Unavailable("无法删除计划任务", refused);
    return Reply(ScheduleStatus::Done);
}

ScheduleReply MoveEarlierDailyStudies(const std::string& program) {
    Connection scheduler;
    if (const std::optional<ScheduleReply> refused = scheduler.Open())
        return *refused;
    ITaskFolder* found = nullptr;
    HRESULT hr = scheduler.root->GetFolder(Bstr(kEarlierFolder).Get(), &found);
    ComPtr<ITaskFolder> earlier(found);
    if (IsMissing(hr))
        return Reply(ScheduleStatus::Done);
    std::vector<std::wstring> names;
    if (SUCCEEDED(hr))
        hr = TaskNames(earlier.get(), kEarlierFolder, names);
    if (FAILED(hr))
        return Unavailable("无法读取原来的计划任务", hr);

    // The first reason a task stayed; the others are still tried.
    std::optional<std::string> stayed;
    bool othersLeft = false;
    for (const std::wstring& name : names) {
        const std::optional<std::string> account = AccountOfEarlierTaskName(Narrow(name));
        std::string xml;
        if (!account) {
            othersLeft = true; // no task of ours: it stays, and with it the folder
            continue;
        }
        hr = TaskXml(earlier.get(), name, xml);
        if (FAILED(hr)) {
            stayed = stayed.value_or("账号 " + OnOneLine(*account) + "：" + Unavailable("无法读取原来的计划任务", hr).reason);
            continue;
        }
        // The folder was every user's: on a shared PC another user's run of the same account is
        // there too. Windows names the user in each task's principal, and a task that names
        // another stays for that user's own program to move. Wine names none, and a task we can
        // read there is taken.
        if (!TaskXmlIsUsers(xml, scheduler.user.sid, scheduler.user.name)) {
            othersLeft = true;
            continue;
        }
        if (std::optional<std::string> reason = MoveEarlierTask(scheduler, earlier.get(), name, *account, xml, program))
            stayed = stayed.value_or(*reason);
    }
    if (!stayed && !othersLeft) {
        // Our last task has gone; something of another's found since keeps the folder.
        std::vector<std::wstring> left;
        if (SUCCEEDED(TaskNames(earlier.get(), kEarlierFolder, left)) && left.empty()) {
            earlier.reset();
            scheduler.root->DeleteFolder(Bstr(kEarlierFolder).Get(), 0);
        }
    }
    if (stayed) {
        ScheduleReply reply = Reply(ScheduleStatus::Unavailable);
        reply.reason = *stayed;
        return reply;
    }
    return Reply(ScheduleStatus::Done);
}

std::string UnattendedProgram(const std::string& selfPath) {
    const std::size_t separator = selfPath.find_last_of("\\/");
    return (separator == std::string::npos ? std::string() : selfPath.substr(0, separator + 1)) + "orlapen.exe";
}

} // namespace platform
