// Windows only: the daily runs in the Task Scheduler, the Windows side of platform/StudySchedule.h,
// through the scheduler of the system the test runs on (Wine's under ctest; the systemd side is
// Linux's own). What the scheduler kept is read back through its own API; the action's command
// line is started by the system, as the scheduler would start it, to show that the account reaches
// the program whole. Each case removes every daily run of the user who runs it, the tasks it placed
// as another user's and the earlier releases' folder \Orlapen, before and after it: do not run this
// on a machine whose daily runs you mean to keep.
#include "platform/StudySchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>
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

// The SID of the user who runs the test, as the process token gives it.
std::string CurrentSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::vector<BYTE> buffer(512);
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    const std::string sid = Utf8(text, wcslen(text));
    LocalFree(text);
    return sid;
}

// Another user of the same PC, whose tasks are in the same root folder.
const std::string kOtherSid = "S-1-5-21-1111-2222-3333-1001";
constexpr const wchar_t* kEarlierFolder = L"\\Orlapen";

class Bstr {
public:
    explicit Bstr(const std::wstring& text) : m_text(SysAllocString(text.c_str())) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

VARIANT None() {
    VARIANT none;
    VariantInit(&none);
    return none;
}

// The scheduler as the test sees it, through the same API, on the calling thread.
class SchedulerView {
public:
    SchedulerView() {
        m_com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                    reinterpret_cast<void**>(&m_service))))
            return;
        if (SUCCEEDED(m_service->Connect(None(), None(), None(), None())))
            m_service->GetFolder(Bstr(L"\\"), &m_root);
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

    bool EarlierFolderExists() {
        ITaskFolder* folder = Folder(kEarlierFolder);
        if (folder)
            folder->Release();
        return folder != nullptr;
    }

    // The XML the scheduler gives back for the task `name` (UTF-8) in `folder`; empty when it has none.
    std::optional<std::string> TaskXml(const std::string& name, const wchar_t* folderPath = L"\\") {
        ITaskFolder* folder = Folder(folderPath);
        IRegisteredTask* task = nullptr;
        BSTR xml = nullptr;
        if (folder && SUCCEEDED(folder->GetTask(Bstr(Wide(name)), &task)))
            task->get_Xml(&xml);
        std::optional<std::string> text;
        if (xml)
            text = Utf8(xml, SysStringLen(xml));
        SysFreeString(xml);
        if (task)
            task->Release();
        if (folder)
            folder->Release();
        return text;
    }
    // The XML of the account's task of the current form, for the user who runs the test.
    std::optional<std::string> OurTaskXml(const std::string& account) {
        return TaskXml(platform::TaskNameOfAccount(CurrentSid(), account));
    }

    // Registers `xml` as the task `name` (UTF-8) in `folderPath`, making the folder, as another
    // user's program or an earlier release would have.
    HRESULT Place(const wchar_t* folderPath, const std::string& name, const std::string& xml) {
        ITaskFolder* folder = Folder(folderPath);
        HRESULT hr = S_OK;
        if (!folder)
            hr = m_root->CreateFolder(Bstr(folderPath), None(), &folder);
        if (FAILED(hr))
            return hr;
        IRegisteredTask* task = nullptr;
        hr = folder->RegisterTask(Bstr(Wide(name)), Bstr(Wide(xml)), TASK_CREATE_OR_UPDATE, None(), None(),
                                  TASK_LOGON_INTERACTIVE_TOKEN, None(), &task);
        if (task)
            task->Release();
        folder->Release();
        return hr;
    }
    HRESULT Delete(const wchar_t* folderPath, const std::string& name) {
        ITaskFolder* folder = Folder(folderPath);
        const HRESULT hr = folder ? folder->DeleteTask(Bstr(Wide(name)), 0) : E_FAIL;
        if (folder)
            folder->Release();
        return hr;
    }
    void DeleteEarlierFolder() { m_root->DeleteFolder(Bstr(kEarlierFolder), 0); }

private:
    ITaskFolder* Folder(const wchar_t* path) {
        if (std::wstring(path) == L"\\") {
            m_root->AddRef();
            return m_root;
        }
        ITaskFolder* folder = nullptr;
        return SUCCEEDED(m_root->GetFolder(Bstr(path), &folder)) ? folder : nullptr;
    }

    HRESULT m_com = E_FAIL;
    ITaskService* m_service = nullptr;
    ITaskFolder* m_root = nullptr;
};

std::tm Today() {
    std::tm now {};
    now.tm_year = 126;
    now.tm_mday = 1;
    return now;
}

// What an earlier release registered for the account in \Orlapen, and another user's program in
// the root folder: the definition of today's.
std::string Definition(const std::string& account, StudyTime time) {
    return platform::DailyStudyTaskXml(account, time, kProgram, Today());
}

// The accounts whose tasks tests here place by hand.
const std::vector<std::string> kPlacedAccounts = {"zhangsan", "张晓明", "王誠", "CON", "no time", "quoted"};

class TaskScheduler : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_view.Connected()) << "the test cannot reach the Task Scheduler";
        ASSERT_FALSE(CurrentSid().empty());
        ASSERT_NE(CurrentSid(), kOtherSid);
        Clear();
        const platform::ScheduleReply cleared = platform::RemoveAllDailyStudies();
        ASSERT_EQ(cleared.status, ScheduleStatus::Done) << Cp936ToUtf8(cleared.reason);
        ASSERT_FALSE(m_view.EarlierFolderExists());
    }
    void TearDown() override {
        platform::RemoveAllDailyStudies();
        Clear();
    }
    void Clear() {
        for (const std::string& account : kPlacedAccounts) {
            m_view.Delete(L"\\", platform::TaskNameOfAccount(kOtherSid, account));
            m_view.Delete(kEarlierFolder, platform::EarlierTaskNameOfAccount(account));
        }
        m_view.Delete(kEarlierFolder, "%zz");
        m_view.DeleteEarlierFolder();
    }

    static void Schedule(const std::string& account, StudyTime time) {
        const platform::ScheduleReply reply = platform::ScheduleDailyStudy(account, time, kProgram);
        EXPECT_EQ(reply.status, ScheduleStatus::Done) << Cp936ToUtf8(account) << ": " << Cp936ToUtf8(reply.reason);
    }
    static std::vector<ScheduledStudy> Listed() {
        const platform::ScheduleReply reply = platform::ListDailyStudies();
        EXPECT_EQ(reply.status, ScheduleStatus::Done) << Cp936ToUtf8(reply.reason);
        return reply.studies;
    }
    void PlaceEarlier(const std::string& account, const std::string& xml) {
        ASSERT_EQ(m_view.Place(kEarlierFolder, platform::EarlierTaskNameOfAccount(account), xml), S_OK)
            << Cp936ToUtf8(account);
    }
    void PlaceOthers(const std::string& account, StudyTime time) {
        ASSERT_EQ(m_view.Place(L"\\", platform::TaskNameOfAccount(kOtherSid, account), Definition(account, time)), S_OK)
            << Cp936ToUtf8(account);
    }
    // The time the other user's task of the account holds; empty when it is gone.
    std::optional<StudyTime> OthersTime(const std::string& account) {
        const std::optional<std::string> xml = m_view.TaskXml(platform::TaskNameOfAccount(kOtherSid, account));
        return xml ? platform::StudyTimeOfTaskXml(*xml) : std::nullopt;
    }
    std::optional<StudyTime> EarlierTime(const std::string& account) {
        const std::optional<std::string> xml =
            m_view.TaskXml(platform::EarlierTaskNameOfAccount(account), kEarlierFolder);
        return xml ? platform::StudyTimeOfTaskXml(*xml) : std::nullopt;
    }

    SchedulerView m_view;
};

TEST_F(TaskScheduler, ADailyRunIsMadeListedMovedAndRemoved) {
    const std::string account = "张晓明（测试）";
    Schedule(account, {8, 0});
    EXPECT_EQ(Listed(), (std::vector<ScheduledStudy>{{account, {8, 0}}}));

    const std::optional<std::string> xml = m_view.OurTaskXml(account);
    ASSERT_TRUE(xml) << "the task is registered as \"Orlapen SID ACCOUNT\" in the root folder";
    // What every scheduler keeps.
    EXPECT_EQ(Between(*xml, "<StartWhenAvailable>", "</StartWhenAvailable>"), "true");
    EXPECT_EQ(Between(*xml, "<ExecutionTimeLimit>", "</ExecutionTimeLimit>"), "PT6H");
    EXPECT_EQ(Between(*xml, "<DisallowStartIfOnBatteries>", "</DisallowStartIfOnBatteries>"), "false");
    EXPECT_EQ(Between(*xml, "<StopIfGoingOnBatteries>", "</StopIfGoingOnBatteries>"), "false");
    EXPECT_EQ(Between(*xml, "<Documentation>", "</Documentation>"), "orlapen-daily-study 08:00");
    if (!IsWine()) {
        EXPECT_NE(Between(*xml, "<StartBoundary>", "</StartBoundary>").find("T08:00:00"), std::string::npos) << *xml;
        EXPECT_EQ(Between(*xml, "<RandomDelay>", "</RandomDelay>"), "PT10M");
        // Wine's (8.0) writes its own default, IgnoreNew, whatever it was given.
        EXPECT_EQ(Between(*xml, "<MultipleInstancesPolicy>", "</MultipleInstancesPolicy>"), "Parallel");
        EXPECT_EQ(Between(*xml, "<LogonType>", "</LogonType>"), "InteractiveToken");
        EXPECT_EQ(Between(*xml, "<RunLevel>", "</RunLevel>"), "LeastPrivilege");
        EXPECT_EQ(Unescaped(Between(*xml, "<Command>", "</Command>")), "\"" + kProgram + "\"");
    }

    Schedule(account, {21, 30});
    EXPECT_EQ(Listed(), (std::vector<ScheduledStudy>{{account, {21, 30}}})) << "moved, and still one run";

    EXPECT_EQ(platform::RemoveDailyStudy(account).status, ScheduleStatus::Done);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(m_view.OurTaskXml(account)) << "its task is gone";
    EXPECT_FALSE(m_view.EarlierFolderExists()) << "no folder of ours was ever made";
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
    EXPECT_TRUE(m_view.OurTaskXml("zhangsan"));

    EXPECT_EQ(platform::RemoveAllDailyStudies().status, ScheduleStatus::Done);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(m_view.OurTaskXml("zhangsan"));
    EXPECT_EQ(platform::RemoveAllDailyStudies().status, ScheduleStatus::Done) << "nothing left is done too";
}

TEST_F(TaskScheduler, WithoutAnyRunNothingIsListedOrRemovedOrMade) {
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(platform::RemoveDailyStudy("zhangsan").status, ScheduleStatus::NotScheduled);
    EXPECT_FALSE(m_view.OurTaskXml("zhangsan")) << "no task made for nothing";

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
        EXPECT_FALSE(m_view.OurTaskXml(c.account));
    }
}

// Another Windows user of the PC studies accounts of the same names: that user's tasks share the
// root folder and are never listed, replaced or removed.
TEST_F(TaskScheduler, AnotherUsersTasksAreNeverTouched) {
    PlaceOthers("zhangsan", {6, 0});
    PlaceOthers("王誠", {7, 0});
    EXPECT_TRUE(Listed().empty()) << "none of them is listed";

    Schedule("zhangsan", {8, 0});
    EXPECT_EQ(Listed(), (std::vector<ScheduledStudy>{{"zhangsan", {8, 0}}}));
    EXPECT_EQ(OthersTime("zhangsan"), (StudyTime{6, 0})) << "scheduling the same account replaced the other's";

    EXPECT_EQ(platform::RemoveDailyStudy("王誠").status, ScheduleStatus::NotScheduled);
    EXPECT_EQ(OthersTime("王誠"), (StudyTime{7, 0}));
    EXPECT_EQ(platform::RemoveDailyStudy("zhangsan").status, ScheduleStatus::Done);
    EXPECT_EQ(OthersTime("zhangsan"), (StudyTime{6, 0})) << "removing ours removed the other's";

    Schedule("zhangsan", {9, 0});
    EXPECT_EQ(platform::RemoveAllDailyStudies().status, ScheduleStatus::Done);
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(m_view.OurTaskXml("zhangsan"));
    EXPECT_EQ(OthersTime("zhangsan"), (StudyTime{6, 0})) << "removing all of ours removed the other's";
    EXPECT_EQ(OthersTime("王誠"), (StudyTime{7, 0}));
}

// An earlier release kept the runs in \Orlapen, named by the account alone.
TEST_F(TaskScheduler, EarlierRunsMoveWithTheirTimesAndTheFolderGoes) {
    PlaceEarlier("张晓明", Definition("张晓明", {7, 15}));
    PlaceEarlier("CON", Definition("CON", {21, 0}));
    // Set with the current release since: that choice is the later one and stays.
    PlaceEarlier("zhangsan", Definition("zhangsan", {6, 0}));
    Schedule("zhangsan", {9, 30});
    EXPECT_EQ(Listed(), (std::vector<ScheduledStudy>{{"zhangsan", {9, 30}}})) << "the earlier ones are not ours yet";

    const platform::ScheduleReply moved = platform::MoveEarlierDailyStudies(kProgram);
    EXPECT_EQ(moved.status, ScheduleStatus::Done) << Cp936ToUtf8(moved.reason);
    std::vector<ScheduledStudy> expected = {{"CON", {21, 0}}, {"zhangsan", {9, 30}}, {"张晓明", {7, 15}}};
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.account < b.account; });
    EXPECT_EQ(Listed(), expected);
    EXPECT_FALSE(m_view.EarlierFolderExists()) << "the folder goes with its last task";
    const std::optional<std::string> xml = m_view.OurTaskXml("张晓明");
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<Source>Orlapen</Source>"), std::string::npos) << *xml;
    if (!IsWine()) {
        EXPECT_EQ(Unescaped(Between(*xml, "<Command>", "</Command>")), "\"" + kProgram + "\"") << "the program given";
    }

    EXPECT_EQ(platform::MoveEarlierDailyStudies(kProgram).status, ScheduleStatus::Done) << "nothing left is done too";
    EXPECT_EQ(Listed(), expected);
}

TEST_F(TaskScheduler, ARunThatCannotMoveStaysWhereItWasAndSaysWhy) {
    std::string timeless = Definition("no time", {8, 0});
    timeless.replace(timeless.find("orlapen-daily-study"), 19, "a run of long ago");
    timeless.replace(timeless.find("<Triggers>"), timeless.find("</Triggers>") + 11 - timeless.find("<Triggers>"),
                     "<Triggers/>");
    const struct {
        const char* name;
        std::string account;
        std::string xml;
        std::string program;
    } cases[] = {
        {"no time in its definition", "no time", timeless, kProgram},
        {"a program the definition cannot name", "quoted", Definition("quoted", {8, 0}),
         Cp936ToUtf8("C:\\a\"b\\orlapen.exe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceEarlier(c.account, c.xml);
        const std::optional<StudyTime> before = EarlierTime(c.account);
        const platform::ScheduleReply moved = platform::MoveEarlierDailyStudies(c.program);
        EXPECT_EQ(moved.status, ScheduleStatus::Unavailable);
        EXPECT_NE(moved.reason.find(c.account), std::string::npos) << Cp936ToUtf8(moved.reason);
        EXPECT_EQ(moved.reason.find('\n'), std::string::npos);
        EXPECT_TRUE(m_view.TaskXml(platform::EarlierTaskNameOfAccount(c.account), kEarlierFolder))
            << "the old task stays";
        EXPECT_EQ(EarlierTime(c.account), before);
        EXPECT_TRUE(m_view.EarlierFolderExists());
        EXPECT_FALSE(m_view.OurTaskXml(c.account)) << "and no task of the current form is left half made";
        EXPECT_TRUE(Listed().empty());
        m_view.Delete(kEarlierFolder, platform::EarlierTaskNameOfAccount(c.account));
    }

    // A task there that no account of ours is named by stays, and the folder with it; the
    // accounts' runs move all the same.
    ASSERT_EQ(m_view.Place(kEarlierFolder, "%zz", Definition("x", {5, 0})), S_OK);
    PlaceEarlier("王誠", Definition("王誠", {12, 5}));
    EXPECT_EQ(platform::MoveEarlierDailyStudies(kProgram).status, ScheduleStatus::Done);
    EXPECT_EQ(Listed(), (std::vector<ScheduledStudy>{{"王誠", {12, 5}}}));
    EXPECT_TRUE(m_view.TaskXml("%zz", kEarlierFolder)) << "what is not ours stays";
    EXPECT_TRUE(m_view.EarlierFolderExists());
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
