/*
 * Answers the live view's requests from fixed sources: the compiled page files, a table of JSROOT
 * files built once in the constructor, the board's run list as JSON, and each run's snapshot or
 * folder files. Request paths are only compared with those names. A folder file is served only
 * when its histograms.json lists it, and ReadServedFile refuses a final link and anything above 1
 * GiB. Every request touches the board, which keeps the feed snapshotting.
 */
#include <pulseflow/live/LiveSite.h>

#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/live/PageAssets.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pflive {

namespace fs = std::filesystem;

namespace {

/// Largest file served (pictures and numbers of a folder are far smaller).
constexpr off_t kMaxFileBytes = off_t(1) << 30;

Reply Text(int status, std::string text) {
    Reply r;
    r.status = status;
    r.body = std::make_shared<const std::string>(std::move(text));
    return r;
}

Reply NotFound() {
    return Text(404, "not found\n");
}

/// The files of a histogram folder, by the names its histograms.json gives (checked stems only).
bool InFolder(const fs::path& dir, std::string_view name) {
    // These three names are accepted for any folder, listed or not; a file that is absent still
    // gives a 404 when it is read.
    if (name == pfhisto::kJsonFile || name == "index.html" || name == pfhisto::kRunFile) return true;
    auto text = ReadServedFile(dir / pfhisto::kJsonFile);
    if (!text) return false;
    // Parsed without exceptions: bad JSON gives a discarded value, which is not an object, so
    // nothing is listed.
    const nlohmann::json root = nlohmann::json::parse(*text, nullptr, false);
    const auto list = root.is_object() ? root.find("histograms") : root.end();
    if (list == root.end() || !list->is_array()) return false;
    for (const auto& h : *list) {
        if (!h.is_object() || !h.contains("file") || !h["file"].is_string()) continue;
        const std::string stem = h["file"].get<std::string>();
        // Stems that fail IsSafeStem are skipped, so no unchecked name from the file is ever
        // matched.
        if (!pfhisto::IsSafeStem(stem)) continue;
        for (const std::string& f : pfhisto::FilesOfHistogram(stem))
            if (f == name) return true;
    }
    return false;
}

} // namespace

std::string ContentType(std::string_view name) {
    auto ends = [&](std::string_view e) { return name.ends_with(e); };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".png")) return "image/png";
    if (ends(".csv")) return "text/csv; charset=utf-8";
    if (ends(".ttf")) return "font/ttf";
    if (ends(".svg")) return "image/svg+xml";
    if (ends("LICENSE")) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::shared_ptr<const std::string> ReadServedFile(const fs::path& file) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    std::shared_ptr<std::string> data;
    // Directories, devices and files above kMaxFileBytes leave data null; an empty regular file
    // gives an empty but non-null body.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes) {
        data = std::make_shared<std::string>();
        data->resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (got < data->size()) {
            const ssize_t n = ::read(fd, data->data() + got, data->size() - got);
            if (n < 0 && errno == EINTR) continue;
            // EINTR is retried; an error or the end of the file stops early, and the resize keeps
            // only what was read, so a file that shrank gives its shorter content.
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        data->resize(got);
    }
    ::close(fd);
    return data;
}

std::string JsrootMissing() {
    return "JSROOT is not installed (scripts/bootstrap installs it, or set PFHOST_JSROOT to its folder); "
           "the page shows the pictures of finished runs only";
}

fs::path FindJsroot() {
    std::error_code ec;
    // A non-empty PFHOST_JSROOT is returned as given, without checking it; the constructor then
    // lists whatever it finds there.
    if (const char* env = std::getenv("PFHOST_JSROOT"); env && *env) return env;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return {};
    fs::path dir = (program.parent_path() / PF_JSROOT_DIR_FROM_PROGRAM).lexically_normal();
    return fs::is_regular_file(dir / "modules" / "main.mjs", ec) ? dir : fs::path();
}

LiveSite::LiveSite(LiveBoard& board, const fs::path& jsroot) : board_(board) {
    if (jsroot.empty()) return;
    std::error_code ec;
    // Relative names are taken against the canonical root; if the folder cannot be resolved, the
    // table stays empty.
    const fs::path root = fs::canonical(jsroot, ec);
    if (ec) return;
    // symlink_status is used, so a LICENSE that is a link is not listed.
    if (fs::is_regular_file(fs::symlink_status(root / "LICENSE", ec)))
        jsroot_.emplace("/jsroot/LICENSE", root / "LICENSE");
    for (const char* part : {"modules", "fonts", "scripts"}) {
        // Links inside the package are not followed: only its own files are served.
        for (auto it = fs::recursive_directory_iterator(root / part, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            const fs::path rel = it->path().lexically_relative(root);
            jsroot_.emplace("/jsroot/" + rel.generic_string(), it->path());
        }
        // An error ends only that part; the next part starts with a cleared error code.
        ec.clear();
    }
}

Reply LiveSite::get(std::string_view path) const {
    board_.touch();
    for (const PageAsset& a : PageAssets())
        if (path == a.path || (path == "/" && a.path == "/index.html")) {
            Reply r;
            r.status = 200;
            r.type = ContentType(a.path);
            r.body = std::make_shared<const std::string>(a.body);
            return r;
        }
    if (path == "/runs.json") return runsList();
    if (path.starts_with("/jsroot/")) {
        auto it = jsroot_.find(path);
        if (it == jsroot_.end()) return NotFound();
        Reply r;
        r.body = ReadServedFile(it->second);
        if (!r.body) return NotFound();
        r.status = 200;
        r.type = ContentType(path);
        // JSROOT files do not change while the program runs, so the browser may keep them for an
        // hour.
        r.immutable = true;
        return r;
    }
    if (path.starts_with("/runs/")) {
        // Example: "/runs/3/histograms.json" gives run id "3" and name "histograms.json";
        // "/runs/3" has no second slash and is not found.
        const std::string_view rest = path.substr(6);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return NotFound();
        auto run = board_.run(std::string(rest.substr(0, slash)));
        if (!run) return NotFound();
        return runFile(*run, rest.substr(slash + 1));
    }
    return NotFound();
}

Reply LiveSite::runsList() const {
    nlohmann::json runs = nlohmann::json::array();
    for (const RunEntry& r : board_.runs()) {
        std::uint64_t version = r.version;
        // A folder may be rewritten by another run while it is shown.
        if (!r.live) {
            std::error_code ec;
            const auto time = fs::last_write_time(fs::path(r.folder) / pfhisto::kJsonFile, ec);
            // For a run that is not live, the version is the write time of its histograms.json, so
            // a rewrite changes it; if that time cannot be read, the board's version stays.
            if (!ec) version = static_cast<std::uint64_t>(time.time_since_epoch().count());
        }
        nlohmann::json j = {{"id", r.id},       {"label", r.label}, {"folder", r.folder},
                            {"state", r.state}, {"files", r.files}, {"version", version}};
        if (r.live || r.events) j["events"] = r.events;
        runs.push_back(std::move(j));
    }
    nlohmann::json list = {{"title", board_.title()}, {"runs", std::move(runs)}};
    Reply r;
    r.status = 200;
    r.type = "application/json";
    r.body = std::make_shared<const std::string>(
        list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return r;
}

Reply LiveSite::runFile(const RunEntry& run, std::string_view name) const {
    // While live, histograms.json is the latest snapshot, shared with the board without copying.
    if (name == pfhisto::kJsonFile && run.live) {
        if (!run.snapshot) return Text(404, "no histograms yet\n");
        Reply r;
        r.status = 200;
        r.type = "application/json";
        r.body = run.snapshot;
        return r;
    }
    // Only single names are accepted, and only for runs whose folder was written, so a live run
    // that wrote nothing has no other files.
    if (!run.files || name.empty() || name.find('/') != std::string_view::npos) return NotFound();
    const fs::path dir = run.folder;
    if (!InFolder(dir, name)) return NotFound();
    Reply r;
    r.body = ReadServedFile(dir / std::string(name));
    if (!r.body) return NotFound();
    r.status = 200;
    r.type = ContentType(name);
    return r;
}

} // namespace pflive
