#include <pulseflow/batch/MergeFolders.h>

#include <pulseflow/batch/MergeRuns.h>
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/runtime/RunSummary.h>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <system_error>
#include <thread>

namespace pfhost {
namespace {

/// The histograms.json of a folder, or the file itself when a file is named.
std::filesystem::path JsonOf(const std::filesystem::path& input) {
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) return input / pfhisto::kJsonFile;
    return input;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string Automatic(bool a, bool b) {
    return a || b
               ? "; automatic binnings depend on the data: give the property a binning (the histogram node's "
                 "\"binning\" parameter) in every run to merge them"
               : "";
}

template <class H> struct Entry {
    H hist;
    std::string origin;  ///< the file the histogram was first read from
    std::string caption; ///< its title without the runs of that file
    size_t inputs = 1;   ///< how many inputs hold it
};

/// A histogram's title without the prefix its folder put before every caption.
std::string Caption(const std::string& title, const std::string& prefix) {
    if (!prefix.empty() && title.starts_with(prefix + " ")) return title.substr(prefix.size() + 1);
    return title;
}

/// Why `h` (read from `file`) has another binning than the sum so far; empty when the binnings
/// are the same.
std::string BinningsDiffer(const Entry<pfhisto::Histogram1D>& sum, const pfhisto::Histogram1D& h,
                           const std::filesystem::path& file) {
    if (sum.hist.axis() == h.axis()) return "";
    return "binnings differ: " + sum.origin + " has " + sum.hist.axis().describe() + ", " + file.string() +
           " has " + h.axis().describe() + Automatic(sum.hist.automatic(), h.automatic());
}

std::string BinningsDiffer(const Entry<pfhisto::Histogram2D>& sum, const pfhisto::Histogram2D& h,
                           const std::filesystem::path& file) {
    for (int axis = 0; axis < 2; ++axis) {
        const pfhisto::Axis& a = axis ? sum.hist.yAxis() : sum.hist.xAxis();
        const pfhisto::Axis& b = axis ? h.yAxis() : h.xAxis();
        if (a == b) continue;
        const bool autoA = axis ? sum.hist.automaticY() : sum.hist.automaticX();
        const bool autoB = axis ? h.automaticY() : h.automaticX();
        return std::string(axis ? "y" : "x") + " binnings differ: " + sum.origin + " has " + a.describe() +
               ", " + file.string() + " has " + b.describe() + Automatic(autoA, autoB);
    }
    return "";
}

constexpr const char* Dimensions(const pfhisto::Histogram1D*) {
    return "one-dimensional";
}
constexpr const char* Dimensions(const pfhisto::Histogram2D*) {
    return "two-dimensional";
}

/// Adds `h`, read from `file`, to the sum of its name in `sums` (or starts that sum); `others` are
/// the sums of the other dimension. False, with the reason on `messages`, when it cannot be added.
template <class H, class Other>
bool AddUp(std::map<std::string, Entry<H>>& sums, const std::map<std::string, Entry<Other>>& others, H h,
           const std::filesystem::path& file, const std::string& prefix, const Messages& messages) {
    const std::string name = h.name();
    if (const auto other = others.find(name); other != others.end()) {
        messages() << "histogram " << Quoted(name) << " is " << Dimensions(&other->second.hist) << " in "
                   << other->second.origin << " but " << Dimensions(&h) << " in " << file.string()
                   << std::endl;
        return false;
    }
    const auto it = sums.find(name);
    if (it == sums.end()) {
        std::string caption = Caption(h.title, prefix);
        sums.emplace(name, Entry<H>{std::move(h), file.string(), std::move(caption)});
        return true;
    }
    Entry<H>& sum = it->second;
    std::string why = BinningsDiffer(sum, h, file);
    if (why.empty() && !(why = sum.hist.Add(h)).empty())
        why = sum.origin + " and " + file.string() + " cannot be added: " + why;
    if (!why.empty()) {
        messages() << "histogram " << Quoted(name) << ": " << why << std::endl;
        return false;
    }
    ++sum.inputs;
    return true;
}

/// The folder of each input (a folder, or a histograms.json in one).
std::vector<std::filesystem::path> FoldersOf(const std::vector<std::string>& inputs) {
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    for (const std::string& in : inputs) {
        std::filesystem::path dir = std::filesystem::is_directory(in, ec)
                                        ? std::filesystem::path(in)
                                        : std::filesystem::path(in).parent_path();
        folders.push_back(dir.empty() ? "." : dir);
    }
    return folders;
}

/// Empty when every folder is given once (as itself or as its histograms.json); otherwise names
/// one given twice.
std::string GivenTwice(const std::vector<std::string>& inputs) {
    std::error_code ec;
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (std::filesystem::equivalent(JsonOf(inputs[i]), JsonOf(inputs[j]), ec))
                return inputs[j] + " and " + inputs[i] + " are the same folder";
    return "";
}

/// The histogram files of the inputs, read a few ahead on threads of their own (reading is most
/// of a merge's work, and the sum is made on one thread) and handed on in the inputs' order, so
/// that a merge stops at the same input, with the same message, as one that reads them in turn.
class HistogramFiles {
public:
    struct Reading {
        bool read = false;
        pfhisto::Loaded loaded;
        std::string error; ///< why it was not read
    };

    explicit HistogramFiles(const std::vector<std::string>& inputs)
        : inputs_(inputs), ahead_(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) {}

    /// The next input's histograms; called once for each input.
    Reading Next() {
        while (started_ < inputs_.size() && pending_.size() < ahead_) Start(JsonOf(inputs_[started_++]));
        Reading r = pending_.front().get();
        pending_.pop_front();
        return r;
    }

private:
    void Start(std::filesystem::path file) {
        auto read = [file = std::move(file)] {
            Reading r;
            r.read = pfhisto::ReadJson(file, r.loaded, r.error);
            return r;
        };
        try {
            pending_.push_back(std::async(std::launch::async, read));
        } catch (const std::system_error&) { // no thread to be had: read when it is taken
            pending_.push_back(std::async(std::launch::deferred, read));
        }
    }

    const std::vector<std::string>& inputs_;
    const unsigned ahead_;
    size_t started_ = 0;
    std::deque<std::future<Reading>> pending_;
};

} // namespace

ExitStatus MergeFolders(const MergeRequest& opt, const Messages& messages) {
    std::error_code ec;
    std::filesystem::path out = opt.output;
    const std::vector<std::filesystem::path> folders = FoldersOf(opt.inputs);
    for (const auto& dir : folders) {
        if (std::filesystem::exists(out, ec) && std::filesystem::equivalent(dir, out, ec)) {
            messages() << "the output folder " << out.string() << " is also an input; choose another"
                       << std::endl;
            return ExitStatus::Failed;
        }
    }
    for (const std::string& in : opt.inputs) {
        if (!std::filesystem::is_regular_file(JsonOf(in), ec)) {
            messages() << in << ": no " << pfhisto::kJsonFile << " found (not a histogram folder)"
                       << std::endl;
            return ExitStatus::Failed;
        }
    }
    // Each run counts once: the same folder twice, or two folders of one run, would double it.
    if (std::string twice = GivenTwice(opt.inputs); !twice.empty()) {
        messages() << twice << "; each run can be added once" << std::endl;
        return ExitStatus::Failed;
    }
    const std::vector<MergedFolder> runs = ReadMergedRuns(opt.inputs, folders, messages);
    if (std::string same = SameRun(runs); !same.empty()) {
        messages() << same << "; each run can be added once" << std::endl;
        return ExitStatus::Failed;
    }
    if (std::string different = opt.mixedGraphs ? "" : DifferentGraphs(runs); !different.empty()) {
        messages() << different
                   << "; only runs of one graph can be added up (--mixed-graphs adds them all the same)"
                   << std::endl;
        return ExitStatus::Failed;
    }

    std::map<std::string, Entry<pfhisto::Histogram1D>> h1;
    std::map<std::string, Entry<pfhisto::Histogram2D>> h2;
    std::string firstTitle;
    HistogramFiles files(opt.inputs);
    for (size_t i = 0; i < opt.inputs.size(); ++i) {
        const std::filesystem::path file = JsonOf(opt.inputs[i]);
        auto [read, loaded, error] = files.Next();
        if (!read) {
            messages() << error << std::endl;
            return ExitStatus::Failed;
        }
        if (i == 0) firstTitle = loaded.title;
        for (auto& h : loaded.h1)
            if (!AddUp(h1, h2, std::move(h), file, loaded.prefix, messages)) return ExitStatus::Failed;
        for (auto& h : loaded.h2)
            if (!AddUp(h2, h1, std::move(h), file, loaded.prefix, messages)) return ExitStatus::Failed;
    }

    size_t n = opt.inputs.size();
    pfhisto::Collection c;
    // Titled by the runs of all folders when every folder names its runs.
    const std::vector<pf::RunInput> inputs = MergedInputs(runs);
    c.prefix = !opt.title.empty() ? opt.title : pf::RunLabel(inputs);
    const std::string heading = !c.prefix.empty() ? c.prefix : firstTitle.empty() ? "Histograms" : firstTitle;
    c.title = !opt.title.empty() ? opt.title
                                 : heading + " (sum of " + std::to_string(n) + (n == 1 ? " run)" : " runs)");
    c.sources = MergedSources(runs);
    const nlohmann::ordered_json summary = MergedRunJson(runs, out.string());
    if (summary["status"] != StatusText(RunStatus::Complete))
        c.warning = "Not every run of this sum completed (" + summary["status"].get<std::string>() +
                    "): the histograms may hold only part of them.";
    if (!opt.warning.empty()) c.warning = c.warning.empty() ? opt.warning : c.warning + " " + opt.warning;
    auto note = [n, &messages](const std::string& name, size_t have) {
        if (have < n)
            messages() << "histogram " << Quoted(name) << " is in " << have << " of " << n
                       << " inputs; the others add nothing to it" << std::endl;
    };
    for (auto& [name, e] : h1) {
        note(name, e.inputs);
        if (!c.prefix.empty()) e.hist.title = c.prefix + " " + e.caption;
        c.h1.push_back(&e.hist);
    }
    for (auto& [name, e] : h2) {
        note(name, e.inputs);
        if (!c.prefix.empty()) e.hist.title = c.prefix + " " + e.caption;
        c.h2.push_back(&e.hist);
    }
    std::string error;
    pfhisto::WriteOptions options;
    options.pictures = opt.pictures;
    if (!pfhisto::WriteFolder(out, c, error, options) || !WriteRunFile(out, summary, error)) {
        messages() << error << std::endl;
        return ExitStatus::Failed;
    }
    messages() << (c.h1.size() + c.h2.size()) << " histograms from " << n << (n == 1 ? " folder" : " folders")
               << " written to " << (out / "index.html").string() << std::endl;
    return ExitStatus::Complete;
}

} // namespace pfhost
