/*
 * Builds short labels for the runs and files that were read, and reads run numbers out of file
 * names. RunLabel collects run numbers and distinct base names. RunItems then folds the numbers
 * into sorted items and ranges, and the label lists at most kShown items.
 */
#include <pulseflow/core/RunInfo.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pf {
namespace {

/// Items of a label shown before "and N more".
constexpr size_t kShown = 8;

/// The last part of a path, or of a command ("pipein://zcat /d/run1.mid": "run1.mid").
std::string BaseName(const std::string& name) {
    // Cuts at the last '/', space or tab, so a command's final argument is kept.
    size_t slash = name.find_last_of("/ \t");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

/// Sorted distinct numbers as items; three or more consecutive ones make one range "A-B".
std::vector<std::string> RunItems(std::vector<std::int64_t> runs) {
    // Duplicates are dropped after sorting. For {5, 3, 4, 7, 8} the items are "3-5", "7" and "8",
    // because two consecutive numbers stay separate.
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    std::vector<std::string> items;
    for (size_t i = 0; i < runs.size();) {
        size_t j = i;
        while (j + 1 < runs.size() && runs[j + 1] == runs[j] + 1) ++j;
        if (j >= i + 2) {
            items.push_back(std::to_string(runs[i]) + "-" + std::to_string(runs[j]));
        } else {
            for (size_t k = i; k <= j; ++k) items.push_back(std::to_string(runs[k]));
        }
        i = j + 1;
    }
    return items;
}

} // namespace

// Inputs with a non-negative run add their number, and the others add their base name once. "Runs"
// appears for several items or a range, while runs {12} plus file "a.mid" give "Run 12, a.mid".
// Files alone get no prefix.
std::string RunLabel(const std::vector<RunInput>& inputs) {
    std::vector<std::int64_t> runs;
    std::vector<std::string> files;
    for (const RunInput& in : inputs) {
        if (in.run >= 0)
            runs.push_back(in.run);
        else if (!BaseName(in.name).empty() &&
                 std::find(files.begin(), files.end(), BaseName(in.name)) == files.end())
            files.push_back(BaseName(in.name));
    }
    std::vector<std::string> items = RunItems(runs);
    const bool severalRuns =
        items.size() > 1 || (items.size() == 1 && items[0].find('-') != std::string::npos);
    items.insert(items.end(), files.begin(), files.end());
    if (items.empty()) return "";
    std::string label = runs.empty() ? "" : severalRuns ? "Runs " : "Run ";
    for (size_t i = 0; i < items.size() && i < kShown; ++i) label += (i ? ", " : "") + items[i];
    if (items.size() > kShown) label += " and " + std::to_string(items.size() - kShown) + " more";
    return label;
}

// Looks, ignoring case, for "run" that is not preceded by a letter and is followed directly by
// digits. "/d/Run00123.mid" gives 123, while "rerun5" is skipped for the 'e'. When a number
// overflows, the next occurrence is tried, and -1 means none was found.
std::int64_t RunNumberFromFileName(const std::string& name) {
    std::string base = BaseName(name);
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t at = 0; (at = base.find("run", at)) != std::string::npos; at += 3) {
        if (at > 0 && std::isalpha(static_cast<unsigned char>(base[at - 1]))) continue;
        const char* first = base.data() + at + 3;
        const char* last = base.data() + base.size();
        if (first == last || !std::isdigit(static_cast<unsigned char>(*first))) continue;
        std::int64_t run = -1;
        auto r = std::from_chars(first, last, run);
        if (r.ec == std::errc()) return run;
    }
    return -1;
}

} // namespace pf
