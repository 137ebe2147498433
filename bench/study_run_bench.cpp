// A whole study run of the demo account against the simulated site, with the product's own
// 500 ms pause before every request. The pause is the run's floor, so the figure that matters is
// wall time divided by (0.5 s x requests): how much the engine adds on top of its pacing.
#include <benchmark/benchmark.h>
#include <string>
#include <curl/curl.h>

#include "engine/StudyTask.h"
#include "tools/sitesim/SiteSim.h"

namespace {

void BM_DemoStudyRun(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_ALL);
    for (auto _ : state) {
        sitesim::SiteSimulator site;
        if (!site.Start()) {
            state.SkipWithError("the simulated site did not start");
            return;
        }
        CStudyTask task;
        task.m_strSiteUrl = site.BaseUrl();
        task.m_strAccount = "demo";
        task.m_strPassword = "demo123";
        const auto start = std::chrono::steady_clock::now();
        task.Run();
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(wall.count());

        // Every request the engine makes is paced; the member page that the sign-in redirects to
        // is fetched inside the same request and has no pause of its own.
        int requests = 0;
        for (const std::string& request : site.RequestLog())
            requests += request.rfind("GET /Member/", 0) == 0 ? 0 : 1;
        state.counters["requests"] = requests;
        state.counters["floor_s"] = 0.5 * requests;
        state.counters["wall_over_floor"] = wall.count() / (0.5 * requests);
        state.counters["log_lines"] = static_cast<double>(task.m_log.size());
    }
}
BENCHMARK(BM_DemoStudyRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
