#pragma once
/// The live view of finished histogram folders (`pfhost serve`): each folder a finished run on
/// the board, side by side, served over HTTP.

#include <pulseflow/live/LiveBoard.h>
#include <pulseflow/live/LiveServer.h>
#include <pulseflow/live/LiveSite.h>

#include <string>

namespace pflive {

class LiveFolders {
public:
    LiveFolders();

    /// Adds a histogram folder (or its histograms.json) as a finished run titled by its title;
    /// false with `error` ("FOLDER is not a histogram folder: WHY") when it is not one.
    bool add(const std::string& folder, std::string& error);
    /// Serves the folders added so far on "[ADDR:]PORT"; false with `error` when that cannot be.
    bool listen(const std::string& where, std::string& error);
    const std::string& url() const { return server_.url(); }
    /// Warnings about what the view lacks (JSROOT not installed), one line each; empty when none.
    std::string notes() const;

private:
    LiveBoard board_;
    LiveSite site_;
    LiveServer server_;
    std::string titles_; ///< the board's title: the folders' titles, joined by ", "
};

} // namespace pflive
