// The faults switched on for the site, in the order they were added, each with the number of
// answers it may still spoil.
//
// Thread-safe: tests add and clear faults while the server's worker threads take them.
#pragma once

#include "tools/sitesim/SiteSim.h"

#include <mutex>
#include <optional>
#include <vector>

namespace sitesim::detail {

class FaultList {
public:
    void Add(Fault fault);
    void Clear();
    // The first fault for `stage` (or for any stage) with answers left, counted as used; nullopt
    // when the answer goes out as it is. `stage` is Stage::Any for a request of no named stage,
    // which only faults for every request match.
    std::optional<Fault> Take(Stage stage);

private:
    struct Entry {
        Fault fault;
        int left = 0; // answers it may still spoil; unused when fault.times is 0
    };

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace sitesim::detail
