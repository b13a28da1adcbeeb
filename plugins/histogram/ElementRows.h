#pragma once
/// The values of several numeric properties of one flow event, combined element by element: vectors
/// pair up by index, a single value goes with every element of the others. Shared by the histograms
/// that read more than one property (pairs, per-channel spectra, weights, rates).

#include <pulseflow/core/FlowEvent.h>

#include <cstddef>
#include <vector>

namespace histo {

class ElementRows {
public:
    /// Reads the properties (each numeric, with data) and returns the number of rows: the length of
    /// the shortest vector, or 1 when all are single values. `unpaired` gets the number of elements
    /// of the longest vector that have no partner.
    std::size_t Read(const std::vector<const FlowProperty*>& properties, std::size_t& unpaired);
    /// The value of property `column` in row `row`.
    double at(std::size_t column, std::size_t row) const {
        const std::vector<double>& c = columns_[column];
        return scalar_[column] ? c[0] : c[row];
    }
    /// The length of a property as read (1 for a single value).
    std::size_t length(std::size_t column) const { return columns_[column].size(); }

private:
    std::vector<std::vector<double>> columns_;
    std::vector<char> scalar_;
};

} // namespace histo
