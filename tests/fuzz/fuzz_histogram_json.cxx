// The histogram-file reader of `pfhost merge` on arbitrary text, then what merging does with the
// histograms it read: adding each to a copy of itself and describing the binnings.
#include "FuzzSupport.h"
#include <pulseflow/histo/HistoWriter.h>

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pfhisto::Loaded loaded;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!pfhisto::ReadJsonText(text, "fuzz.json", loaded, error)) return 0;
    std::vector<std::string> names;
    for (const pfhisto::Histogram1D& h : loaded.h1) {
        pfhisto::Histogram1D sum = h;
        sum.Add(h);
        h.axis().describe();
        names.push_back(h.name());
    }
    for (const pfhisto::Histogram2D& h : loaded.h2) {
        pfhisto::Histogram2D sum = h;
        sum.Add(h);
        h.xAxis().describe();
        h.yAxis().describe();
        sum.outside();
        names.push_back(h.name());
    }
    pfhisto::AssignStems(names);
    return 0;
}
