// histograms.json parsed into a JSON document whose count lists (the "counts" and "cells" of each
// histogram) are read straight into vectors of integers: a matrix holds hundreds of thousands of
// counts, and a document value for each of them cost most of the time of reading the file.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pfhisto {

struct CountList {
    std::vector<uint64_t> values;
    bool valid = true; ///< false when an element was not a non-negative integer (`values` then lacks it)
};

struct HistogramDocument {
    /// The document as nlohmann::json::parse() makes it, except that each count list stands in it
    /// as an empty list.
    nlohmann::json root;
    /// The count lists, by the histogram's index in "histograms" and the key ("counts", "cells").
    std::map<std::pair<size_t, std::string>, CountList> lists;
};

/// Parses `text`; throws nlohmann::json::exception where nlohmann::json::parse() would.
HistogramDocument ParseHistogramDocument(std::string_view text);

/// The whole of `file` in `text`, read at once (a folder of a large matrix holds megabytes); false
/// when it cannot be opened.
bool ReadText(const std::filesystem::path& file, std::string& text);

} // namespace pfhisto
