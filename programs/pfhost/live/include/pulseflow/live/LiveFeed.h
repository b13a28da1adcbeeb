#pragma once
/// Feeds the live board from a running graph: on the run thread, between events (when a source
/// reports a read), it asks the nodes that offered a live view for a snapshot, at most once per
/// interval and only while somebody watches.

#include <pulseflow/live/LiveBoard.h>
#include <pulseflow/runtime/Graph.h>
#include <pulseflow/runtime/Messages.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace pflive {

class LiveFeed : public pfhost::RunObserver {
public:
    /// `interval`: seconds between two snapshots of a node. A view whose snapshot fails is named
    /// on `messages`.
    LiveFeed(LiveBoard& board, pfhost::Graph& graph, double interval, pfhost::Messages messages);

    /// One run on the board per live view the graph's nodes offered (after Graph::init()); the
    /// feed then observes the graph. False when no node offered one.
    bool attach();
    /// A last snapshot of every view, once the sources finished and before Graph::stop().
    void lastSnapshot();
    /// After the run: each run ends as `state`; its files are served from its folder when the
    /// folder is one of `written`.
    void finish(const std::string& state, const std::vector<std::string>& written);

    void inputOpened(PFBase&, const std::string&) override {}
    void eventsRead(PFBase& node, std::uint64_t events, std::uint64_t bytes) override;
    void bytesExpected(PFBase&, std::uint64_t) override {}

private:
    void snapshot();

    LiveBoard& board_;
    pfhost::Graph& graph_;
    pfhost::Messages messages_;
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point next_{};
    std::vector<std::string> ids_; ///< board id per live view, in the graph's order
    std::vector<std::string> folders_;
    std::set<size_t> broken_; ///< views whose snapshot threw: not asked again
    std::uint64_t events_ = 0;
    bool done_ = false;
};

} // namespace pflive
