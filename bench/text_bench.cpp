// The text routines on a 1 MB course page, each beside the plain byte operation it competes with
// (memcpy for the conversions, std::string_view::find for the search). Every benchmark reports
// bytes/s of its input; the routines also report `vs_memcpy` or `vs_find`, the ratio of their speed
// to that baseline measured in the same process (1.0 = as fast).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <time.h>

#include "platform/CodePage.h"
#include "platform/MbcsText.h"
#include "web/PageRequests.h"

namespace {

constexpr std::size_t kPageSize = 1 << 20;
constexpr std::string_view kPresentNeedle = "name=percent";
constexpr std::string_view kAbsentNeedle = "flashplay.aspx?id=";

// A course-selection page as the site sends it: a head with a script, a view state of base64, and
// a long table of course rows, mostly markup with a Chinese title and note in each row.
std::string MakeCp936Page() {
    std::string page =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>会计人员继续教育 - 选课中心</title>\r\n"
        "<script type=\"text/javascript\">function go(id){ document.forms[0].action='Course.aspx?id='+id; "
        "document.forms[0].submit(); }</script></head>\r\n<body><form name=\"form1\" method=\"post\">\r\n"
        "<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" value=\"";
    const std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < 48 * 1024; ++i) {
        page += base64[(i * 2654435761u >> 7) % 64];
    }
    page += "\" />\r\n<table class=\"courses\" cellspacing=\"0\" cellpadding=\"4\">\r\n";
    const char* titles[] = {"企业会计准则第14号——收入", "管理会计基本指引解读", "小企业会计准则",
                            "增值税发票管理办法", "政府会计制度概述"};
    const std::string tail =
        "<input type=\"hidden\" name=percent value=\"40%\" />\r\n</form></body></html>\r\n";
    for (unsigned row = 0; page.size() < kPageSize * 9 / 10; ++row) {
        const std::string id = std::to_string(10000 + row);
        page +=
            "  <tr class=\"" + std::string(row % 2 ? "odd" : "even") + "\">\r\n    <td class=\"no\">" +
            std::to_string(row + 1) +
            "</td>\r\n    <td class=\"title\"><a href=\"/Application/NetSchool/CourseInfo.aspx?CourseID=" +
            id + "&amp;type=1\" target=\"_blank\" title=\"Course " + id + "\">" + titles[row % 5] +
            "</a></td>\r\n    <td class=\"hours\">" + std::to_string(row % 8 + 1) +
            "</td>\r\n    <td class=\"state\"><span style=\"color:#999999\">未学习</span></td>\r\n"
            "    <td><input type=\"checkbox\" name=\"chkCourse\" value=\"" +
            id + "\" onclick=\"javascript:setSelected(this);\" /></td>\r\n  </tr>\r\n";
    }
    page += "</table>\r\n";
    while (page.size() + tail.size() < kPageSize) {
        page += "<p class=\"note\">Please finish every course before the end of the year.</p>\r\n";
    }
    return page + tail;
}

const std::string& Cp936Page() {
    static const std::string page = MakeCp936Page();
    return page;
}

const std::string& Utf8Page() {
    static const std::string page = platform::Cp936ToUtf8(Cp936Page());
    return page;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds per call of `op`: the median of several batches, as the routine's own loop is an
// average over many calls.
template <typename Op> double SecondsPerCall(Op op) {
    std::array<double, 7> batches{};
    for (double& seconds : batches) {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < 20; ++i) {
            op();
        }
        seconds = (ThreadCpuSeconds() - start) / 20;
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}

// Times the benchmark loop in CPU seconds and reports the baseline's time per call divided by the
// routine's: the routine's speed as a fraction of the baseline's.
class RatioTimer {
public:
    RatioTimer(benchmark::State& state, const char* name, double baselineSecondsPerCall)
        : m_state(state), m_name(name), m_baseline(baselineSecondsPerCall), m_start(ThreadCpuSeconds()) {}
    ~RatioTimer() {
        const double spent = ThreadCpuSeconds() - m_start;
        if (m_state.iterations() > 0 && spent > 0) {
            m_state.counters[m_name] = m_baseline * static_cast<double>(m_state.iterations()) / spent;
        }
    }

private:
    benchmark::State& m_state;
    const char* m_name;
    double m_baseline;
    double m_start;
};

double MemcpySeconds(const std::string& input) {
    std::vector<char> out(input.size());
    return SecondsPerCall([&] {
        std::memcpy(out.data(), input.data(), input.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
}

double FindSeconds(std::string_view text, std::string_view needle) {
    return SecondsPerCall([&] { benchmark::DoNotOptimize(text.find(needle)); });
}

// The baseline for each page, shown beside the routines that read it.
void BM_Memcpy(benchmark::State& state, const std::string& (*page)()) {
    const std::string& input = page();
    std::vector<char> out(input.size());
    for (auto _ : state) {
        std::memcpy(out.data(), input.data(), input.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK_CAPTURE(BM_Memcpy, Utf8Page, Utf8Page);

void BM_Utf8ToAnsi(benchmark::State& state) {
    const std::string& input = Utf8Page();
    const double baseline = MemcpySeconds(input);
    {
        const RatioTimer timer(state, "vs_memcpy", baseline);
        for (auto _ : state) {
            benchmark::DoNotOptimize(Utf8ToAnsi(input));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Utf8ToAnsi);

BENCHMARK_CAPTURE(BM_Memcpy, Cp936Page, Cp936Page);

void BM_UrlEncode(benchmark::State& state) {
    const std::string& input = Cp936Page();
    const double baseline = MemcpySeconds(input);
    {
        const RatioTimer timer(state, "vs_memcpy", baseline);
        for (auto _ : state) {
            benchmark::DoNotOptimize(UrlEncode(input));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_UrlEncode);

// What the engine really encodes: a view state, base64 with a few '+', '/' and '='.
void BM_UrlEncode_ViewState(benchmark::State& state) {
    const std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string input;
    for (std::size_t i = 0; input.size() < kPageSize - 2; ++i) {
        input += base64[(i * 2654435761u >> 7) % 64];
    }
    input += "==";
    const double baseline = MemcpySeconds(input);
    {
        const RatioTimer timer(state, "vs_memcpy", baseline);
        for (auto _ : state) {
            benchmark::DoNotOptimize(UrlEncode(input));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_UrlEncode_ViewState);

// Arg 0: a needle the page does not hold; arg 1: one that appears only at its very end.
std::string_view Needle(const benchmark::State& state) {
    return state.range(0) == 0 ? kAbsentNeedle : kPresentNeedle;
}

void BM_StringViewFind(benchmark::State& state) {
    const std::string_view text = Cp936Page();
    const std::string_view needle = Needle(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.find(needle));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringViewFind)->ArgName("at_end")->Arg(0)->Arg(1);

void BM_MbcsFind(benchmark::State& state) {
    const std::string_view text = Cp936Page();
    const std::string_view needle = Needle(state);
    const double baseline = FindSeconds(text, needle);
    if (platform::MbcsFind(text, needle) != text.find(needle)) {
        state.SkipWithError("MbcsFind disagrees with find on this page");
        return;
    }
    {
        const RatioTimer timer(state, "vs_find", baseline);
        for (auto _ : state) {
            benchmark::DoNotOptimize(platform::MbcsFind(text, needle));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MbcsFind)->ArgName("at_end")->Arg(0)->Arg(1);

void BM_MbcsLowerInPlace(benchmark::State& state) {
    const std::string& input = Cp936Page();
    std::string page;
    for (auto _ : state) {
        state.PauseTiming();
        page = input;
        state.ResumeTiming();
        platform::MbcsLowerInPlace(page);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_MbcsLowerInPlace);

} // namespace
