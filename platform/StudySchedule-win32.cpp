// The Task Scheduler through its 2.0 API: taskschd's COM objects, in this process, talk to the
// Schedule service for us. Each call joins COM on its own thread for as long as it runs: the
// multithreaded apartment, or the single-threaded one the thread is in already (a window's thread),
// which serves as well; nothing outlives the call.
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
#include <taskschd.h>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/TaskDefinition.h"
#include "platform/WideText-win32.h"

namespace platform {
namespace {

constexpr const wchar_t* kFolder = L"\\Orlapen";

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

// The Task Scheduler, reached from this thread for one call. The apartment comes first, so that
// it is left after every object of the call has been released.
struct Connection {
    ComApartment com;
    ComPtr<ITaskService> service;
    ComPtr<ITaskFolder> root;

    HRESULT Open() {
        if (FAILED(com.Result()))
            return com.Result();
        ITaskService* made = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                      reinterpret_cast<void**>(&made));
        if (FAILED(hr))
            return hr;
        service.reset(made);
        // This computer, as the user who runs the program.
        hr = service->Connect(Empty(), Empty(), Empty(), Empty());
        if (FAILED(hr))
            return hr;
        ITaskFolder* folder = nullptr;
        hr = service->GetFolder(Bstr(L"\\").Get(), &folder);
        root.reset(folder);
        return hr;
    }

    // Our folder; a missing one is an HRESULT that IsMissing knows.
    HRESULT Folder(ComPtr<ITaskFolder>& folder) {
        ITaskFolder* found = nullptr;
        const HRESULT hr = root->GetFolder(Bstr(kFolder).Get(), &found);
        folder.reset(found);
        return hr;
    }
};

// Wine's Task Scheduler (8.0) registers, reads and deletes tasks but cannot count a folder's tasks
// (the collection answers E_NOTIMPL). Its store is a folder of files, one per task, named as the
// task is, under the system folder's Tasks: that is read instead. Windows counts, and never
// comes here.
HRESULT TaskFileNames(std::vector<std::wstring>& names) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return E_NOTIMPL;
    const std::wstring pattern = std::wstring(system, length) + L"\\Tasks" + kFolder + L"\\*";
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

// The names of the folder's tasks, hidden ones included.
HRESULT TaskNames(ITaskFolder* folder, std::vector<std::wstring>& names) {
    IRegisteredTaskCollection* collection = nullptr;
    HRESULT hr = folder->GetTasks(TASK_ENUM_HIDDEN, &collection);
    if (FAILED(hr))
        return hr;
    const ComPtr<IRegisteredTaskCollection> tasks(collection);
    LONG count = 0;
    hr = tasks->get_Count(&count);
    if (hr == E_NOTIMPL)
        return TaskFileNames(names);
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

// Connects, then finds our folder and the names of its tasks. A missing folder holds none, and
// `folder` stays empty. The reply to give instead when the scheduler cannot be reached or read.
std::optional<ScheduleReply> OpenOurTasks(Connection& scheduler, ComPtr<ITaskFolder>& folder,
                                          std::vector<std::wstring>& names) {
    HRESULT hr = scheduler.Open();
    if (FAILED(hr))
        return Unavailable("无法连接任务计划程序", hr);
    hr = scheduler.Folder(folder);
    if (IsMissing(hr))
        return std::nullopt;
    if (SUCCEEDED(hr))
        hr = TaskNames(folder.get(), names);
    if (FAILED(hr))
        return Unavailable("无法读取计划任务", hr);
    return std::nullopt;
}

// The folder goes with its last task; one still holding something stays.
void RemoveFolderIfEmpty(Connection& scheduler, ComPtr<ITaskFolder> folder) {
    std::vector<std::wstring> names;
    if (FAILED(TaskNames(folder.get(), names)) || !names.empty())
        return;
    folder.reset();
    scheduler.root->DeleteFolder(Bstr(kFolder).Get(), 0);
}

} // namespace

ScheduleReply ScheduleDailyStudy(const std::string& account, StudyTime time, const std::string& program) {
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

    Connection scheduler;
    HRESULT hr = scheduler.Open();
    if (FAILED(hr))
        return Unavailable("无法连接任务计划程序", hr);
    ComPtr<ITaskFolder> folder;
    bool madeFolder = false;
    hr = scheduler.Folder(folder);
    if (IsMissing(hr)) {
        ITaskFolder* made = nullptr;
        // The default security: the folder inherits the root folder's.
        hr = scheduler.root->CreateFolder(Bstr(kFolder).Get(), Empty(), &made);
        folder.reset(made);
        madeFolder = SUCCEEDED(hr);
    }
    if (FAILED(hr))
        return Unavailable("无法创建任务计划程序中的 Orlapen 文件夹", hr);

    // No user and no password: the task runs as the user registering it, in that user's session.
    IRegisteredTask* task = nullptr;
    hr = folder->RegisterTask(Bstr(Widen(TaskNameOfAccount(account))).Get(), Bstr(Widen(xml)).Get(),
                              TASK_CREATE_OR_UPDATE, Empty(), Empty(), TASK_LOGON_INTERACTIVE_TOKEN, Empty(), &task);
    if (task)
        task->Release();
    if (FAILED(hr)) {
        if (madeFolder) {
            folder.reset();
            scheduler.root->DeleteFolder(Bstr(kFolder).Get(), 0);
        }
        return Unavailable("无法创建计划任务", hr);
    }
    return Reply(ScheduleStatus::Done);
}

ScheduleReply RemoveDailyStudy(const std::string& account) {
    Connection scheduler;
    HRESULT hr = scheduler.Open();
    if (FAILED(hr))
        return Unavailable("无法连接任务计划程序", hr);
    ComPtr<ITaskFolder> folder;
    hr = scheduler.Folder(folder);
    if (IsMissing(hr))
        return Reply(ScheduleStatus::NotScheduled);
    if (FAILED(hr))
        return Unavailable("无法读取计划任务", hr);
    hr = folder->DeleteTask(Bstr(Widen(TaskNameOfAccount(account))).Get(), 0);
    if (IsMissing(hr))
        return Reply(ScheduleStatus::NotScheduled);
    if (FAILED(hr))
        return Unavailable("无法删除计划任务", hr);
    RemoveFolderIfEmpty(scheduler, std::move(folder));
    return Reply(ScheduleStatus::Done);
}

ScheduleReply ListDailyStudies() {
    Connection scheduler;
    ComPtr<ITaskFolder> folder;
    std::vector<std::wstring> names;
    if (const std::optional<ScheduleReply> refused = OpenOurTasks(scheduler, folder, names))
        return *refused;

    ScheduleReply reply = Reply(ScheduleStatus::Done);
    for (const std::wstring& name : names) {
        // What is not an account's task of ours, or cannot be read, is no daily run to show.
        const std::optional<std::string> account = AccountOfTaskName(Narrow(name));
        IRegisteredTask* found = nullptr;
        if (!account || FAILED(folder->GetTask(Bstr(name).Get(), &found)))
            continue;
        const ComPtr<IRegisteredTask> task(found);
        Bstr xml;
        if (FAILED(task->get_Xml(xml.Out())))
            continue;
        if (const std::optional<StudyTime> time = StudyTimeOfTaskXml(xml.Utf8()))
            reply.studies.push_back({*account, *time});
    }
    std::sort(reply.studies.begin(), reply.studies.end(),
              [](const ScheduledStudy& a, const ScheduledStudy& b) { return a.account < b.account; });
    return reply;
}

ScheduleReply RemoveAllDailyStudies() {
    Connection scheduler;
    ComPtr<ITaskFolder> folder;
    std::vector<std::wstring> names;
    if (const std::optional<ScheduleReply> refused = OpenOurTasks(scheduler, folder, names))
        return *refused;
    if (!folder)
        return Reply(ScheduleStatus::Done);
    HRESULT hr = S_OK;
    // Every task that can go goes, whatever another refused.
    HRESULT refused = S_OK;
    for (const std::wstring& name : names) {
        hr = folder->DeleteTask(Bstr(name).Get(), 0);
        if (FAILED(hr) && !IsMissing(hr) && SUCCEEDED(refused))
            refused = hr;
    }
    if (FAILED(refused))
        return Unavailable("无法删除计划任务", refused);
    folder.reset();
    hr = scheduler.root->DeleteFolder(Bstr(kFolder).Get(), 0);
    if (FAILED(hr) && !IsMissing(hr))
        return Unavailable("无法删除任务计划程序中的 Orlapen 文件夹", hr);
    return Reply(ScheduleStatus::Done);
}

ScheduleReply MoveEarlierDailyStudies(const std::string&) {
    return Reply(ScheduleStatus::Done);
}

std::string UnattendedProgram(const std::string& selfPath) {
    const std::size_t separator = selfPath.find_last_of("\\/");
    return (separator == std::string::npos ? std::string() : selfPath.substr(0, separator + 1)) + "orlapen.exe";
}

} // namespace platform
