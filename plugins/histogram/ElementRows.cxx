/*
 * Reads each property's numbers into a column. Vectors pair up by index, so the row count is the
 * shortest vector's length, and a single value repeats in every row.
 */
#include "ElementRows.h"

#include <pulseflow/core/ValueTypes.h>

#include <algorithm>

namespace histo {

std::size_t ElementRows::Read(const std::vector<const FlowProperty*>& properties, std::size_t& unpaired) {
    columns_.resize(properties.size());
    scalar_.resize(properties.size());
    std::size_t shortest = 0, longest = 0;
    bool anyVector = false;
    for (std::size_t k = 0; k < properties.size(); ++k) {
        const FlowProperty& p = *properties[k];
        std::vector<double>& c = columns_[k];
        c.clear();
        pf::ForEachNumber(p.type, p.data, [&c](double v) { c.push_back(v); });
        scalar_[k] = !pf::IsVectorType(p.type);
        if (scalar_[k]) continue;
        // The first vector sets `shortest`, so it does not stay at 0.
        shortest = anyVector ? std::min(shortest, c.size()) : c.size();
        longest = std::max(longest, c.size());
        anyVector = true;
    }
    if (!anyVector) {
        unpaired = 0;
        return 1;
    }
    // Vectors of lengths 3 and 5 give 3 rows and 2 unpaired; an empty vector gives 0 rows.
    unpaired = longest - shortest;
    return shortest;
}

} // namespace histo
