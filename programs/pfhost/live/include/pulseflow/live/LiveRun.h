#pragma once
/// The live view of one `pfhost run --serve`: the board, the site, its server and the feed from
/// the graph, in the order the run needs them.

#include <pulseflow/live/LiveBoard.h>
#include <pulseflow/live/LiveFeed.h>
#include <pulseflow/live/LiveServer.h>
#include <pulseflow/live/LiveSite.h>
#include <pulseflow/runtime/Graph.h>

#include <string>
#include <vector>

namespace pflive {

class LiveRun {
public:
    /// Seconds between two snapshots of a histogram node.
    static constexpr double kSnapshotSeconds = 1.0;

    /// `messages`: where a view that fails is named.
    LiveRun(pfhost::Graph& graph, const pfhost::Messages& messages);

    /// Serves on "[ADDR:]PORT"; false with `error` when that cannot be.
    bool listen(const std::string& where, std::string& error);
    const std::string& url() const { return server_.url(); }
    /// Warnings about what the view lacks (JSROOT not installed), one line each; empty when none.
    std::string notes() const;

    /// After Graph::init(): the nodes' live views become runs of the view; false when there are none.
    bool attach() { return feed_.attach(); }
    /// Once the sources finished, before Graph::stop().
    void lastSnapshot() { feed_.lastSnapshot(); }
    /// After the run: how it ended (RunStatus text) and the folders written.
    void finish(const std::string& state, const std::vector<std::string>& written) {
        feed_.finish(state, written);
    }

private:
    LiveBoard board_;
    LiveSite site_;
    LiveServer server_;
    LiveFeed feed_;
};

} // namespace pflive
