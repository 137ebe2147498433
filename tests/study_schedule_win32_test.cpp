// Windows only: the daily runs in the Task Scheduler, the Windows side of platform/StudySchedule.h,
// through the scheduler of the system the test runs on (Wine's under ctest; the systemd side is
// Linux's own). What the scheduler kept is read back through its own API; the action's command
// line is started by the system, as the scheduler would start it, to show that the account reaches
// the program whole. Each case removes every task in the scheduler's \Orlapen folder before and
// after it: do not run this on a machine whose daily runs you mean to keep.
#include "platform/StudySchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <ostream>
#include <thread>

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TaskDefinition.h"
#include "tests/support/ScratchDir.h"

void PrintTo(const StudyTime& time, std::ostream* out) { *out << FormatStudyTime(time); }

namespace platform {
void PrintTo(const ScheduledStudy& study, std::ostream* out) {
    *out << Cp936ToUtf8(study.account) << " " << FormatStudyTime(study.time);
}
} // namespace platform

namespace {

using platform::Cp936ToUtf8;
using platform::ScheduleStatus;
using platform::ScheduledStudy;
using testsupport::FromUtf8;
using testsupport::ToUtf8;

// A program path as a user's may be: Chinese and a space (it need not exist to be scheduled).
const std::string kProgram = Cp936ToUtf8("C:\\Program Files\\某 文件夹\\orlapen.exe");

// Wine's scheduler keeps a task's RegistrationInfo and Settings, and no trigger, principal or action.
bool IsWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring Wide(const std::string& utf8) { return FromUtf8(utf8).wstring(); }
std::string Utf8(const wchar_t* wide, std::size_t length) { return ToUtf8(std::wstring(wide, length)); }

// The text between `open` and `close` in `xml`, "<missing>" when they are not there.
std::string Between(const std::string& xml, const std::string& open, const std::string& close) {
    const std::size_t start = xml.find(open);
    const std::size_t end = start == std::string::npos ? start : xml.find(close, start + open.size());
    if (end == std::string::npos)
        return "<missing>";
    return xml.substr(start + open.size(), end - start - open.size());
}

std::string Unescaped(std::string text) {
    const std::pair<const char*, const char*> references[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#9;", "\t"}, {"&#10;", "\n"}, {"&#13;", "\r"}, {"&amp;", "&"}};
    for (const auto& [reference, character] : references) {
        for (std::size_t at; (at = text.find(reference)) != std::string::npos;)
            text.replace(at, std::string(reference).size(), character);
    }
    return text;
}

// The scheduler as the test sees it, through the same API, on the calling thread.
class SchedulerView {
public:
    SchedulerView() {
        m_com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                    reinterpret_cast<void**>(&m_service))))
            return;
        VARIANT none;
        VariantInit(&none);
        BSTR root = SysAllocString(L"\\");
        if (SUCCEEDED(m_service->Connect(none, none, none, none)))
            m_service->GetFolder(root, &m_root);
        SysFreeString(root);
    }
    ~SchedulerView() {
        if (m_root)
            m_root->Release();
        if (m_service)
            m_service->Release();
        if (SUCCEEDED(m_com))
            CoUninitialize();
    }

    bool Connected() const { return m_root != nullptr; }

    bool FolderExists() {
        ITaskFolder* folder = nullptr;
        BSTR path = SysAllocString(L"\\Orlapen");
        const HRESULT hr = m_root->GetFolder(path, &folder);
        SysFreeString(path);
        if (folder)
            folder->Release();
        return SUCCEEDED(hr);
    }

    // The XML the scheduler gives back for the account's task; empty when it has none.
    std::optional<std::string> TaskXml(const std::string& account) {
        BSTR path = SysAllocString(Wide(platform::TaskNameOfAccount(account)).c_str());
        BSTR xml = nullptr;
        ITaskFolder* folder = nullptr;
        IRegisteredTask* task = nullptr;
        BSTR folderPath = SysAllocString(L"\\Orlapen");
        if (SUCCEEDED(m_root->GetFolder(folderPath, &folder)) &&
            SUCCEEDED(folder->GetTask(path, &task)))
            task->get_Xml(&xml);
        std::optional<std::string> text;
        if (xml)
            text = Utf8(xml, SysStringLen(xml));
        SysFreeString(xml);
        SysFreeString(path);
        SysFreeString(folderPath);
        if (task)
            task->Release();
        if (folder)
            folder->Release();
        return text;
    }

private:
    HRESULT m_com = E_FAIL;
    ITaskService* m_service = nullptr;
    ITaskFolder* m_root = nullptr;
};

class TaskScheduler : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_view.Connected()) << "the test cannot reach the Task Scheduler";
        const platform::ScheduleReply cleared = platform::RemoveAllDailyStudies();
        ASSERT_EQ(cleared.status, ScheduleStatus::Done) << Cp936ToUtf8(cleared.reason);
        ASSERT_FALSE(m_view.FolderExists());
    }
    void TearDown() override { platform::RemoveAllDailyStudies(); }

    static void Schedule(const std::string& account, StudyTime time) {
        const platform::ScheduleReply reply = platform::ScheduleDailyStudy(account, time, kProgram);
        EXPECT_EQ(reply.status, ScheduleStatus::Done) << Cp936ToUtf8(account) << ": " << Cp936ToUtf8(reply.reason);
    }
    static std::vector<ScheduledStudy> Listed() {
        const platform::ScheduleReply reply = platform::ListDailyStudies();
        EXPECT_EQ(reply.status, ScheduleStatus::Done) << Cp936ToUtf8(reply.reason);
        return reply.studies;
    }

    SchedulerView m_view;
};

TEST_F(TaskScheduler, ADailyRunIsMadeListedMovedAndRemoved) {
    const std::string account = "张晓明（测试）";
    Schedule(account, {8, 0});
    EXPECT_EQ(Listed(), (std::vector<ScheduledStudy>{{account, {8, 0}}}));

    const std::optional<std::string> xml = m_view.TaskXml(account);
    ASSERT_TRUE(xml) << "the task is registered under the account's name in \\Orlapen";
    // What every scheduler keeps.
    EXPECT_EQ(Between(*xml, "<StartWhenAvailable>", "</StartWhenAvailable>"), "true");
    EXPECT_EQ(Between(*xml, "<ExecutionTimeLimit>", "</ExecutionTimeLimit>"), "PT6H");
    EXPECT_EQ(Between(*xml, "<MultipleInstancesPolicy>", "</MultipleInstancesPolicy>"), "IgnoreNew");
    EXPECT_EQ(Between(*xml, "<DisallowStartIfOnBatteries>", "</DisallowStartIfOnBatteries>"), "false");
    EXPECT_EQ(Between(*xml, "<StopIfGoingOnBatteries>", "</StopIfGoingOnBatteries>"), "false");
    EXPECT_EQ(Between(*xml, "<Documentation>", "</Documentation>"), "orlapen-daily-study 08:00");
    if (!IsWine()) {
        EXPECT_NE(Between(*xml, "<StartBoundary>", "</StartBoundary>").find("T08:00:00"), std::string::npos) << *xml;
        EXPECT_EQ(Between(*xml, "<RandomDelay>", "</RandomDelay>"), "PT10M");
        EXPECT_EQ(Between(*xml, "<LogonType>", "</LogonType>"), "InteractiveToken");
        EXPECT_EQ(Between(*xml, "<RunLevel>", "</RunLevel>"), "LeastPrivilege");
        EXPECT_EQ(Unescaped(Between(*xml, "<Command>", "</Command>")), "\"" + kProgram + "\"");
    }

    Schedule(account, {21, 30});
    EXPECT_EQ(Listed(), (std::vector<ScheduledStudy>{{account, {21, 30}}})) << "moved, and still one run";

    EXPECT_EQ(platform::RemoveDailyStudy(account).status, ScheduleStatus::Done);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(m_view.FolderExists()) << "the folder goes with its last task";
    EXPECT_EQ(platform::RemoveDailyStudy(account).status, ScheduleStatus::NotScheduled);
}

TEST_F(TaskScheduler, EachAccountHasARunOfItsOwn) {
    const std::vector<ScheduledStudy> runs = {
        {"zhangsan", {6, 0}},   {"王誠", {7, 5}},       {"a/b:c*?\"|", {8, 10}}, {"CON", {9, 15}},
        {" 前后空格 ", {10, 20}}, {"R&D <组>", {11, 25}}, {"end.", {23, 59}},     {"50%", {0, 0}},
    };
    for (const ScheduledStudy& run : runs)
        Schedule(run.account, run.time);
    std::vector<ScheduledStudy> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.account < b.account; });
    EXPECT_EQ(Listed(), sorted);

    // Removing what was never scheduled changes nothing.
    EXPECT_EQ(platform::RemoveDailyStudy("nobody").status, ScheduleStatus::NotScheduled);
    EXPECT_EQ(platform::RemoveDailyStudy("con ").status, ScheduleStatus::NotScheduled);
    EXPECT_EQ(Listed(), sorted);

    EXPECT_EQ(platform::RemoveDailyStudy("CON").status, ScheduleStatus::Done);
    sorted.erase(std::find(sorted.begin(), sorted.end(), ScheduledStudy{"CON", {9, 15}}));
    EXPECT_EQ(Listed(), sorted) << "the others stay";
    EXPECT_TRUE(m_view.FolderExists());

    EXPECT_EQ(platform::RemoveAllDailyStudies().status, ScheduleStatus::Done);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(m_view.FolderExists());
    EXPECT_EQ(platform::RemoveAllDailyStudies().status, ScheduleStatus::Done) << "nothing left is done too";
}

TEST_F(TaskScheduler, WithoutAnyRunNothingIsListedOrRemovedOrMade) {
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(platform::RemoveDailyStudy("zhangsan").status, ScheduleStatus::NotScheduled);
    EXPECT_FALSE(m_view.FolderExists()) << "no folder made for nothing";

    const struct {
        const char* name;
        std::string account;
        StudyTime time;
    } refused[] = {
        {"a control character", "bell\a", {8, 0}},
        {"no such hour", "zhangsan", {24, 0}},
        {"no such minute", "zhangsan", {8, 60}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const platform::ScheduleReply reply = platform::ScheduleDailyStudy(c.account, c.time, kProgram);
        EXPECT_EQ(reply.status, ScheduleStatus::Unavailable);
        EXPECT_FALSE(reply.reason.empty());
        EXPECT_EQ(reply.reason.find('\n'), std::string::npos);
        EXPECT_FALSE(m_view.FolderExists());
    }
}

// A window's thread is in a single-threaded apartment already, a worker perhaps in none; each
// call joins COM for itself and leaves the thread's apartment as it found it.
TEST_F(TaskScheduler, AnyThreadMayCallWhateverItsApartment) {
    const struct {
        const char* name;
        std::optional<DWORD> apartment; // the thread's own, before the calls
    } threads[] = {
        {"no apartment", std::nullopt},
        {"single-threaded", COINIT_APARTMENTTHREADED},
        {"multithreaded", COINIT_MULTITHREADED},
    };
    for (const auto& c : threads) {
        SCOPED_TRACE(c.name);
        platform::ScheduleReply made, listed, removed;
        HRESULT afterwards = E_FAIL;
        std::thread caller([&] {
            if (c.apartment)
                CoInitializeEx(nullptr, *c.apartment);
            made = platform::ScheduleDailyStudy("zhangsan", {12, 0}, kProgram);
            listed = platform::ListDailyStudies();
            removed = platform::RemoveDailyStudy("zhangsan");
            // S_OK: COM was not initialised on this thread; S_FALSE: it still is, in that apartment.
            afterwards = CoInitializeEx(nullptr, c.apartment.value_or(COINIT_MULTITHREADED));
            CoUninitialize();
            if (c.apartment)
                CoUninitialize();
        });
        caller.join();
        EXPECT_EQ(made.status, ScheduleStatus::Done) << Cp936ToUtf8(made.reason);
        EXPECT_EQ(listed.studies, (std::vector<ScheduledStudy>{{"zhangsan", {12, 0}}}));
        EXPECT_EQ(removed.status, ScheduleStatus::Done);
        EXPECT_EQ(afterwards, c.apartment ? S_FALSE : S_OK);
    }
}

// Wine never fires a trigger: the action's command line is started here the way the scheduler
// starts it (CreateProcess with that line alone), by a recorder copied to orlapen.exe in a folder
// with Chinese and a space. The recorder writes to the file its first argument names, so its record
// of the account lands in a file called "--unattended" in its working folder.
TEST(TaskAction, StartsTheProgramWithTheAccountWhole) {
    testsupport::CScratchDir dir(Cp936ToUtf8(" 某 文件夹"));
    const std::string program = dir.Path("orlapen.exe");
    const std::string recorder =
        ToUtf8(FromUtf8(platform::ExecutablePath()).parent_path() / ARGUMENT_RECORDER_NAME);
    ASSERT_TRUE(testsupport::CopyProgram(recorder, program));
    std::tm now {};
    now.tm_year = 126;
    now.tm_mday = 1;

    for (const std::string account : {"张晓明", "a \"quoted\" b", "back\\slash\\", "王誠", "R&D <组>", "tab\there",
                                      "\\\\server\\\"x\\\\\""}) {
        SCOPED_TRACE(Cp936ToUtf8(account));
        const std::string xml = platform::DailyStudyTaskXml(account, {8, 0}, program, now);
        std::wstring line = Wide(Unescaped(Between(xml, "<Command>", "</Command>")) + " " +
                                 Unescaped(Between(xml, "<Arguments>", "</Arguments>")));
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process {};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                   nullptr, Wide(dir.Dir()).c_str(), &startup, &process));
        // A watchdog, not a measure: the recorder ends at once.
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(status, 0u);

        const std::string record = dir.Path("--unattended");
        const std::string bytes = platform::ReadWholeFile(record, 1 << 16).bytes;
        std::vector<std::string> fields;
        for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            fields.push_back(bytes.substr(start, end - start));
        EXPECT_EQ(fields, (std::vector<std::string>{program, Cp936ToUtf8(account)}));
        testsupport::RemoveTree(record);
    }
}

TEST(UnattendedProgram, IsTheDesktopProgramBesideTheCaller) {
    const struct {
        std::string self, unattended;
    } cases[] = {
        {Cp936ToUtf8("C:\\Users\\张三\\AppData\\Local\\Programs\\Orlapen\\orlapen-cli.exe"),
         Cp936ToUtf8("C:\\Users\\张三\\AppData\\Local\\Programs\\Orlapen\\orlapen.exe")},
        {"D:\\portable copy\\orlapen.exe", "D:\\portable copy\\orlapen.exe"},
        {"\\\\server\\share\\tools\\orlapen-cli.exe", "\\\\server\\share\\tools\\orlapen.exe"},
        {"C:/mixed/slashes/orlapen-cli.exe", "C:/mixed/slashes/orlapen.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::UnattendedProgram(c.self), c.unattended);
}

} // namespace
