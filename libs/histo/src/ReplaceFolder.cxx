// A histogram folder is written whole into a fresh folder, which then takes the place of the old
// one, so that a folder never holds the files of two runs.
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/histo/HistogramDocument.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pfhisto {
namespace {

namespace fs = std::filesystem;

bool SameDevice(const fs::path& a, const fs::path& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

/// The files a histogram folder's histograms.json says it wrote (with the json, the gallery and the
/// run summary); empty when the folder holds no readable histograms.json of this format.
std::set<std::string> FilesOfFolder(const fs::path& dir) {
    std::string text;
    if (!ReadText(dir / kJsonFile, text)) return {};
    HistogramDocument doc;
    try {
        doc = ParseHistogramDocument(text);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    const nlohmann::json& root = doc.root;
    const auto format = root.is_object() ? root.find("format") : root.end();
    if (format == root.end() || *format != kJsonFormat) return {};
    std::set<std::string> files{kJsonFile, "index.html", kRunFile};
    auto list = root.find("histograms");
    if (list == root.end() || !list->is_array()) return files;
    for (const auto& h : *list) {
        if (!h.is_object() || !h.contains("file") || !h["file"].is_string()) continue;
        const std::string stem = h["file"].get<std::string>();
        if (!IsSafeStem(stem)) continue;
        for (const std::string& f : FilesOfHistogram(stem)) files.insert(f);
    }
    return files;
}

/// True when everything in `dir` is a file that an earlier write of a histogram folder left there.
bool OnlyHistogramFiles(const fs::path& dir, const std::set<std::string>& ours) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // A ".part" file is one of ours left by an interrupted write.
        const std::string stem = name.ends_with(".part") ? name.substr(0, name.size() - 5) : name;
        if (!entry.is_regular_file(ec) || !ours.count(stem)) return false;
    }
    return !ec;
}

/// Moves the files of `fresh` into `dir` one by one, the gallery last, then removes the files of the
/// earlier histograms that the new ones do not replace. For a folder that holds other files too.
bool MoveInto(const fs::path& fresh, const fs::path& dir, const std::set<std::string>& earlier,
              std::string& error) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fresh, ec))
        names.push_back(entry.path().filename().string());
    if (ec) {
        error = fresh.string() + ": " + ec.message();
        return false;
    }
    // The numbers, then the gallery that links them.
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != "index.html"; });
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != kJsonFile; });
    for (const std::string& name : names) {
        fs::rename(fresh / name, dir / name, ec);
        if (ec) {
            error = (dir / name).string() + ": cannot write: " + ec.message();
            return false;
        }
    }
    for (const std::string& name : earlier)
        if (std::find(names.begin(), names.end(), name) == names.end()) fs::remove(dir / name, ec);
    fs::remove_all(fresh, ec);
    return true;
}

/// Removes the fresh folders `.NAME.part-PID` in `where` that a process which no longer runs left
/// (killed while it wrote), and this process's own.
void RemoveStaleParts(const fs::path& where, const std::string& name) {
    const std::string prefix = "." + name + ".part-";
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(where, ec)) {
        const std::string entryName = entry.path().filename().string();
        if (!entryName.starts_with(prefix)) continue;
        const std::string digits = entryName.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)) stale.push_back(entry.path());
    }
    for (const fs::path& p : stale) fs::remove_all(p, ec);
}

} // namespace

bool PrepareFreshFolder(const fs::path& dir, fs::path& fresh, std::string& error) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    const fs::path parent = target.parent_path();
    const std::string tag = "." + target.filename().string() + ".part-" + std::to_string(getpid());
    if (fs::exists(target, ec) && !fs::is_directory(target, ec)) {
        error = dir.string() + ": cannot create the folder: a file of that name exists";
        return false;
    }
    fs::create_directories(parent, ec);
    RemoveStaleParts(parent, target.filename().string());
    if (fs::is_directory(target, ec)) RemoveStaleParts(target, target.filename().string());
    // Beside the folder when both are on one file system, so that a rename puts it in place.
    if (!fs::exists(target, ec) || SameDevice(target, parent)) {
        fresh = parent / tag;
        fs::remove_all(fresh, ec);
        if (fs::create_directory(fresh, ec)) return true;
    }
    // Otherwise (a mount point, or a parent that cannot be written) inside the folder itself.
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target)) {
        error = dir.string() + ": cannot create the folder" + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    fresh = target / tag;
    fs::remove_all(fresh, ec);
    if (!fs::create_directory(fresh, ec)) {
        error = dir.string() + ": cannot write into the folder" + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    return true;
}

bool ReplaceFolder(const fs::path& fresh, const fs::path& dir, std::string& error) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (!fs::exists(target, ec)) {
        fs::rename(fresh, target, ec);
        if (!ec) return true;
        error = dir.string() + ": cannot create the folder: " + ec.message();
        fs::remove_all(fresh, ec);
        return false;
    }
    const std::set<std::string> earlier = FilesOfFolder(target);
    const bool beside = fresh.parent_path() == target.parent_path();
    if (beside && (earlier.size() > 0 || fs::is_empty(target, ec)) && OnlyHistogramFiles(target, earlier) &&
        renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // `fresh` now names the earlier folder.
        fs::remove_all(fresh, ec);
        return true;
    }
    if (!MoveInto(fresh, target, earlier, error)) {
        fs::remove_all(fresh, ec);
        return false;
    }
    return true;
}

} // namespace pfhisto
