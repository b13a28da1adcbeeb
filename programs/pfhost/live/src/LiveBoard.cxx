/*
 * Keeps the board of runs that the live view shows, behind one mutex, so the feed, the folder
 * loader and the server's threads may all call it at once. Runs are only appended, and a
 * board-wide counter gives each change a new version. touch() and watched() record when a request
 * last came.
 */
#include <pulseflow/live/LiveBoard.h>

namespace pflive {

void LiveBoard::setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

std::string LiveBoard::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

std::string LiveBoard::add(RunEntry entry) {
    std::lock_guard lock(mutex_);
    // Runs are never removed, so the id is the position plus one: the third run added gets "3".
    entry.id = std::to_string(runs_.size() + 1);
    entry.version = ++versions_;
    runs_.push_back(std::move(entry));
    return runs_.back().id;
}

void LiveBoard::publish(const std::string& id, std::shared_ptr<const std::string> json, std::uint64_t events,
                        const std::string& label) {
    std::lock_guard lock(mutex_);
    for (RunEntry& r : runs_) {
        if (r.id != id) continue;
        r.events = events;
        if (!label.empty()) r.label = label;
        // A null snapshot still updates the count and the label, but leaves the state and the
        // version as they were.
        if (!json) return;
        r.snapshot = std::move(json);
        r.state = "running";
        r.version = ++versions_;
        return;
    }
}

void LiveBoard::finish(const std::string& id, const std::string& state, bool files) {
    std::lock_guard lock(mutex_);
    for (RunEntry& r : runs_) {
        if (r.id != id) continue;
        r.state = state;
        r.files = files;
        // The written folder holds what the last snapshot held, and its pictures.
        if (files) r.live = false;
        r.version = ++versions_;
        return;
    }
}

std::vector<RunEntry> LiveBoard::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

std::optional<RunEntry> LiveBoard::run(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const RunEntry& r : runs_)
        if (r.id == id) return r;
    return std::nullopt;
}

void LiveBoard::touch() {
    std::lock_guard lock(mutex_);
    touched_ = std::chrono::steady_clock::now();
    everTouched_ = true;
}

bool LiveBoard::watched(double seconds) const {
    std::lock_guard lock(mutex_);
    // False until the first request has come, whatever `seconds` is.
    return everTouched_ &&
           std::chrono::steady_clock::now() - touched_ < std::chrono::duration<double>(seconds);
}

} // namespace pflive
