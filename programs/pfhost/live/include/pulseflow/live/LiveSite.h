#pragma once
/// The live view's pages and data by request path: the page itself, JSROOT, the list of runs
/// (runs.json) and, per run, its histograms.json and the files of its histogram folder. Only
/// those are served: a path is looked up among names known beforehand and never used to build a
/// file name, so no path reaches outside them ("..", encoded or absolute paths, links), and no
/// folder is ever listed.

#include <pulseflow/live/LiveBoard.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pflive {

/// The answer to one request.
struct Reply {
    int status = 404;
    std::string type = "text/plain; charset=utf-8";
    std::shared_ptr<const std::string> body;
    /// The body may be kept by the browser (it does not change while this program runs).
    bool immutable = false;
};

class LiveSite {
public:
    /// `jsroot`: the folder of the JSROOT package (empty: none); its modules/, fonts/ and scripts/
    /// and its LICENSE are listed here once.
    LiveSite(LiveBoard& board, const std::filesystem::path& jsroot);

    /// The reply to a GET of `path`, the request path already decoded (without the query).
    Reply get(std::string_view path) const;

    /// Number of JSROOT files found (0: the page falls back to pictures).
    std::size_t jsrootFiles() const { return jsroot_.size(); }

private:
    Reply runsList() const;
    Reply runFile(const RunEntry& run, std::string_view name) const;

    LiveBoard& board_;
    /// "/jsroot/modules/main.mjs" -> the file
    std::map<std::string, std::filesystem::path, std::less<>> jsroot_;
};

/// Where JSROOT is: PFHOST_JSROOT when set, else share/pulseflow/jsroot beside the program's
/// folder (the build tree links it to the npm package the bootstrap installed); empty when absent.
std::filesystem::path FindJsroot();

/// The line that says JSROOT was not found and how to install it.
std::string JsrootMissing();

/// The content type of a file by its name's ending.
std::string ContentType(std::string_view name);

/// Reads a regular file that is not a symbolic link; null when it cannot be.
std::shared_ptr<const std::string> ReadServedFile(const std::filesystem::path& file);

} // namespace pflive
