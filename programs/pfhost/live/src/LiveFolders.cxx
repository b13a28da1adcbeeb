/*
 * Puts finished histogram folders on a board and serves them. add() reads each folder's
 * histograms.json and adds a finished run; listen() sets the board's title from the labels
 * gathered so far and then starts the server.
 */
#include <pulseflow/live/LiveFolders.h>

#include <pulseflow/histo/HistoWriter.h>

#include <filesystem>

namespace pflive {

LiveFolders::LiveFolders() : site_(board_, FindJsroot()), server_(site_) {}

bool LiveFolders::add(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    // A folder, or its histograms.json, as `pfhost merge` takes them.
    fs::path dir = folder;
    // A bare "histograms.json" leaves an empty parent, which becomes the working folder.
    if (dir.filename() == pfhisto::kJsonFile) dir = dir.parent_path();
    if (dir.empty()) dir = ".";
    pfhisto::Loaded loaded;
    std::string why;
    if (!pfhisto::ReadJson(dir / pfhisto::kJsonFile, loaded, why)) {
        error = folder + " is not a histogram folder: " + why;
        return false;
    }
    RunEntry e;
    e.label = loaded.title.empty() ? dir.filename().string() : loaded.title;
    e.folder = dir.string();
    e.state = "finished";
    e.files = true;
    titles_ += (titles_.empty() ? "" : ", ") + e.label;
    board_.add(std::move(e));
    return true;
}

bool LiveFolders::listen(const std::string& where, std::string& error) {
    // The title is fixed here, so folders added after listen() do not change it.
    board_.setTitle(titles_);
    return server_.listen(where, error);
}

std::string LiveFolders::notes() const {
    return site_.jsrootFiles() ? std::string() : JsrootMissing();
}

} // namespace pflive
