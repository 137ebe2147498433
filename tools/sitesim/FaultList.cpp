/*
 * Keeps faults in the order added and lends out copies, counting down the limited ones; one mutex
 * guards the list, so two workers cannot take the same last use.
 */
#include "tools/sitesim/FaultList.h"

namespace sitesim::detail {

void FaultList::Add(Fault fault) {
    std::lock_guard lock(m_mutex);
    const int times = fault.times;
    m_entries.push_back({std::move(fault), times});
}

void FaultList::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::optional<Fault> FaultList::Take(Stage stage) {
    std::lock_guard lock(m_mutex);
    for (Entry& entry : m_entries) {
        if (entry.fault.stage != Stage::Any && entry.fault.stage != stage)
            continue;
        // Without a limit this entry is never used up, so later entries for the same stage wait
        // until Clear.
        if (entry.fault.times <= 0)
            return entry.fault;
        if (entry.left > 0) {
            --entry.left;
            return entry.fault;
        }
    }
    return std::nullopt;
}

} // namespace sitesim::detail
