#pragma once
/// Keeps two processes from writing one output at a time: a lock file `.NAME.lock` beside each
/// output path, held (flock) for as long as this object lives and removed when it is released. The
/// kernel releases the lock on every exit path, a killed process included (whose file stays until
/// the next run on that output takes and removes it).

#include <string>
#include <vector>

namespace pfhost {

class OutputLocks {
public:
    OutputLocks() = default;
    ~OutputLocks();
    OutputLocks(const OutputLocks&) = delete;
    OutputLocks& operator=(const OutputLocks&) = delete;

    /// Locks `.NAME.lock` beside every path (creating the parent folder when needed). False, with
    /// nothing held and `error` naming the path and the process that holds it, when another
    /// process holds one of them. A path whose lock file cannot be made is not locked: its writer
    /// will fail to write there as well, and says so.
    bool acquire(const std::vector<std::string>& paths, std::string& error);
    /// Releases every lock held.
    void release();

private:
    struct Held {
        int fd;
        std::string file;
    };
    std::vector<Held> held_;
};

} // namespace pfhost
