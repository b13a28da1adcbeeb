/*
 * Writes a collection of histograms as a folder: for each histogram a CSV and, when pictures are
 * asked for, a picture and a thumbnail, all written by a few threads into a fresh folder next to
 * the JSON document and the HTML gallery. Sorting by name first gives stems, tasks, JSON and
 * gallery one shared index: below h1.size() it is a 1D histogram, above it a 2D one. Every file
 * goes through a ".part" name and a rename. Only when all of them succeeded does ReplaceFolder put
 * the fresh folder in place of the old one; otherwise the fresh folder is deleted.
 */
#include <pulseflow/histo/HistoWriter.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <unistd.h>

namespace pfhisto {

// Turns each byte other than an ASCII letter, digit, '-' or '_' into '_' and stops at 80
// characters, so "ch 1/µs" becomes "ch_1___s" (µ is two bytes). An empty result, or one starting
// with '-', gets an 'h' in front; that can make it 81 characters long, which the resize cuts back
// to 80.
std::string SafeStem(const std::string& name) {
    std::string s;
    s.reserve(std::min<size_t>(name.size(), 80));
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        s += (std::isalnum(c) && c < 0x80) || c == '-' || c == '_' ? ch : '_';
        if (s.size() == 80) break;
    }
    if (s.empty() || s.front() == '-') s.insert(s.begin(), 'h');
    if (s.size() > 80) s.resize(80);
    return s;
}

// True only for a stem that SafeStem maps to itself; FilesOfFolder checks this before it builds
// file names from a stem read out of a JSON file.
bool IsSafeStem(const std::string& stem) {
    return !stem.empty() && stem.size() <= 80 && stem.front() != '-' && SafeStem(stem) == stem;
}

std::vector<std::string> FilesOfHistogram(const std::string& stem) {
    return {stem + ".csv", stem + ".png", stem + ".thumb.png"};
}

// Gives each name a stem in input order, adding "-2", "-3", ... until its lower-case form is
// unused, so stems also differ where case is ignored. For example "A", "a", "a" give "A", "a-2",
// "a-3".
std::vector<std::string> AssignStems(const std::vector<std::string>& names) {
    std::vector<std::string> stems;
    std::set<std::string> taken;
    auto lower = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    for (const std::string& name : names) {
        std::string base = SafeStem(name), stem = base;
        for (int n = 2; taken.count(lower(stem)); ++n) stem = base + "-" + std::to_string(n);
        taken.insert(lower(stem));
        stems.push_back(stem);
    }
    return stems;
}

// Sorts the copy's pointer lists by name. The sort is stable, so equal names keep their input
// order and the same collection always gets the same stems.
Collection SortedForWriting(const Collection& c) {
    Collection s = c;
    std::stable_sort(s.h1.begin(), s.h1.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    std::stable_sort(s.h2.begin(), s.h2.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    return s;
}

// Writes to "file.part" and renames it over `file`, so the name holds either the old content or
// all of the new. On any failure the ".part" is removed and `error` names the file. Closing before
// checking the stream catches a write that fails only when it is flushed, such as on a full disk.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& data, std::string& error) {
    std::filesystem::path tmp = file;
    tmp += ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = file.string() + ": cannot write: " + std::strerror(errno);
            return false;
        }
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) {
            error = file.string() + ": cannot write (disk full?)";
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        error = file.string() + ": cannot write: " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

bool WriteFolder(const std::filesystem::path& dir, const Collection& unsorted, std::string& error,
                 const WriteOptions& options) {
    Collection c = SortedForWriting(unsorted);
    std::vector<std::string> names;
    for (auto* h : c.h1) names.push_back(h->name());
    for (auto* h : c.h2) names.push_back(h->name());
    // The names are listed 1D first, then 2D, the same order the task index follows below, so
    // stems[i] belongs to task i.
    std::vector<std::string> stems = AssignStems(names);

    std::filesystem::path fresh;
    if (!PrepareFreshFolder(dir, fresh, error)) return false;

    // One task per histogram (CSV and picture); tasks are taken by a few threads, all joined below.
    size_t total = names.size();
    std::vector<std::string> errors(total);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each thread claims the next index with fetch_add until all are taken, so every histogram
        // is written exactly once, whatever the number of threads.
        for (size_t i; (i = next.fetch_add(1)) < total;) {
            std::string e;
            std::filesystem::path base = fresh / stems[i];
            bool ok = true;
            auto write = [&](const auto& h, PictureSize thumb) {
                return WriteCsv(h, base.string() + ".csv", e) &&
                       (!options.pictures || (WritePng(h, base.string() + ".png", e) &&
                                              WritePng(h, base.string() + ".thumb.png", e, thumb)));
            };
            ok = i < c.h1.size() ? write(*c.h1[i], kThumb1D) : write(*c.h2[i - c.h1.size()], kThumb2D);
            if (!ok) errors[i] = e;
        }
    };
    unsigned threads =
        options.threads ? options.threads : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // There are never more threads than histograms: with 3 histograms and 8 threads asked for, 3
    // run. With none, the caller alone runs and finds no work. The caller counts as the first
    // thread, so threads - 1 helpers start.
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(total, 1)));
    std::vector<std::future<void>> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.push_back(std::async(std::launch::async, work));

    std::string e;
    // The JSON is written on this thread while the helpers draw. A failure is only recorded here,
    // so the helpers are still joined before the folder is removed.
    bool ok = WriteJson(c, stems, fresh / kJsonFile, e);
    if (!ok) error += e + "\n";
    try {
        work();
    } catch (const std::exception& ex) {
        error += std::string("drawing failed: ") + ex.what() + "\n";
        ok = false;
    }
    // get() rethrows an exception a helper threw. Every future is waited for, so no helper is
    // still writing into `fresh` when it is removed.
    for (auto& f : helpers) {
        try {
            f.get();
        } catch (const std::exception& ex) {
            error += std::string("drawing failed: ") + ex.what() + "\n";
            ok = false;
        }
    }
    for (const std::string& s : errors)
        if (!s.empty()) {
            error += s + "\n";
            ok = false;
        }
    // The gallery is written last, once every file it links to exists.
    if (!WriteHtml(c, stems, fresh / "index.html", options.pictures, e)) {
        error += e + "\n";
        ok = false;
    }
    if (!error.empty() && error.back() == '\n') error.pop_back();
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove_all(fresh, ec);
        return false;
    }
    return ReplaceFolder(fresh, dir, error);
}

} // namespace pfhisto
