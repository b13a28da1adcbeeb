/*
 * Turns the graph's live views into runs on the board and refreshes their snapshots while events
 * are read. attach() adds one run per view and keeps ids_ and folders_ in the views' order.
 * eventsRead() is called as an observer of the graph and snapshots at most once per interval, and
 * only while someone has watched within 30 seconds. lastSnapshot() takes a final one and ends the
 * refreshing, and finish() marks each run ended.
 */
#include <pulseflow/live/LiveFeed.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace pflive {

namespace {
/// A view nobody asked for within this many seconds is not snapshotted.
constexpr double kWatchedSeconds = 30;
} // namespace

LiveFeed::LiveFeed(LiveBoard& board, pfhost::Graph& graph, double interval, pfhost::Messages messages)
    : board_(board), graph_(graph), messages_(std::move(messages)),
      interval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(interval))) {}

bool LiveFeed::attach() {
    for (const pfhost::LiveView& v : graph_.liveViews()) {
        RunEntry e;
        e.label = v.node->GetName();
        e.folder = v.node->DeclaredOutput();
        e.state = "waiting";
        e.live = true;
        folders_.push_back(e.folder);
        ids_.push_back(board_.add(std::move(e)));
    }
    graph_.addObserver(this);
    return !ids_.empty();
}

void LiveFeed::eventsRead(PFBase&, std::uint64_t events, std::uint64_t) {
    // The events are summed before the checks, so a skipped snapshot loses none of them.
    events_ += events;
    if (done_ || ids_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + interval_;
    if (board_.watched(kWatchedSeconds)) snapshot();
}

void LiveFeed::snapshot() {
    const std::vector<pfhost::LiveView>& views = graph_.liveViews();
    const std::string runs = pf::RunLabel(graph_.CurrentRun().inputs);
    for (size_t i = 0; i < views.size() && i < ids_.size(); ++i) {
        if (broken_.count(i)) continue;
        try {
            const std::string name = views[i].node->GetName();
            board_.publish(ids_[i], views[i].snapshot(), events_,
                           runs.empty() ? name : runs + (views.size() > 1 ? " (" + name + ")" : ""));
        } catch (const std::exception& e) {
            // A view that threw once is skipped by every later snapshot, so one failure gives one
            // message.
            broken_.insert(i);
            messages_() << "live view of " << views[i].node->GetName() << " failed: " << e.what()
                        << "; it is not refreshed any more" << std::endl;
        }
    }
}

void LiveFeed::lastSnapshot() {
    if (done_) return;
    snapshot();
    done_ = true;
}

void LiveFeed::finish(const std::string& state, const std::vector<std::string>& written) {
    done_ = true;
    for (size_t i = 0; i < ids_.size(); ++i) {
        // A run counts as written when any written folder is the same as its declared one; with an
        // error code, equivalent() gives false instead of throwing when a path cannot be compared.
        const bool files = std::any_of(written.begin(), written.end(), [&](const std::string& w) {
            std::error_code ec;
            return std::filesystem::equivalent(w, folders_[i], ec);
        });
        board_.finish(ids_[i], state, files);
    }
}

} // namespace pflive
