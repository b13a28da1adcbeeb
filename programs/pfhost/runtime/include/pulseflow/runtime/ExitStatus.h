#pragma once
/// The exit statuses of pfhost, the same for every command; main() turns them into the number.

namespace pfhost {

enum class ExitStatus : int {
    /// Everything asked was done.
    Complete = 0,
    /// Done, but something failed: a node, a file that could not be read or written, a merge,
    /// a run of a batch.
    Failed = 1,
    /// Nothing was run: a usage error, a graph that cannot be built, an output that another run
    /// holds, an address that cannot be served.
    Refused = 2,
    /// A signal (Ctrl-C, SIGTERM) stopped the work; the results hold part of it.
    Stopped = 3,
    /// Standard output was closed before the run ended.
    OutputClosed = 4,
};

/// The number the process exits with.
constexpr int ExitCode(ExitStatus status) {
    return static_cast<int>(status);
}

} // namespace pfhost
