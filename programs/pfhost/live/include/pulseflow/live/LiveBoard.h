#pragma once
/// What the live view shows, shared between the run thread (which publishes snapshots) and the
/// server's threads (which read them): the runs with their state and latest histograms. Every
/// access takes one short lock; a snapshot is never copied, only its pointer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pflive {

/// One run as the live view lists it: a histogram node of the run in progress, or a histogram
/// folder.
struct RunEntry {
    std::string id;     ///< its name in URLs ("1", "2", ...), given by the board
    std::string label;  ///< "Run 42", or the folder's name
    std::string folder; ///< where its files are, or will be once the run wrote them
    /// "waiting" (no snapshot yet), "running", "complete", "failed", "stopped by signal",
    /// "output cut", or "finished" for a folder.
    std::string state;
    bool live = false;  ///< histograms.json comes from the latest snapshot, not from the folder
    bool files = false; ///< the folder's files (pictures, numbers) may be served
    std::uint64_t events = 0;
    /// Changes whenever its histograms do (the page reloads them then).
    std::uint64_t version = 0;
    std::shared_ptr<const std::string> snapshot;
};

class LiveBoard {
public:
    /// The page's heading.
    void setTitle(std::string title);
    std::string title() const;

    /// Adds a run and returns its id.
    std::string add(RunEntry entry);
    /// A new snapshot of a live run (null: unchanged) after `events` events; it is now running.
    /// A non-empty `label` replaces the run's label.
    void publish(const std::string& id, std::shared_ptr<const std::string> json, std::uint64_t events,
                 const std::string& label = {});
    /// The run ended as `state`; from now on its histograms come from its folder when `files`.
    void finish(const std::string& id, const std::string& state, bool files);

    std::vector<RunEntry> runs() const;
    std::optional<RunEntry> run(const std::string& id) const;

    /// Notes that the view was asked for; watched() tells whether that was within `seconds`.
    void touch();
    bool watched(double seconds) const;

private:
    mutable std::mutex mutex_;
    std::string title_;
    std::vector<RunEntry> runs_;
    std::uint64_t versions_ = 0;
    std::chrono::steady_clock::time_point touched_{};
    bool everTouched_ = false;
};

} // namespace pflive
