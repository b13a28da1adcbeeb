#include <pulseflow/run/RunSignals.h>

#include <pulseflow/live/LiveServer.h>
#include <pulseflow/runtime/Graph.h>

#include <atomic>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace pfhost {
namespace {

Graph* gRunning = nullptr;
/// Set once standard output was found closed.
std::atomic<bool> gOutputCut{false};

extern "C" void OnStopSignal(int signal) {
    if (gRunning) gRunning->requestStop(StopReason::Signal);
    std::signal(signal, SIG_DFL); // a second one ends the process at once
}

/// True when standard output is a pipe or socket whose reader has gone. Safe in a signal handler.
bool StdoutClosed() noexcept {
    pollfd p{STDOUT_FILENO, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

extern "C" void OnBrokenPipe(int) {
    // Only a closed standard output ends the run; a write to another closed pipe simply fails.
    if (!StdoutClosed()) return;
    gOutputCut = true;
    if (gRunning) gRunning->requestStop(StopReason::OutputClosed);
}

} // namespace

void RunSignals::attach(Graph& graph) {
    gRunning = &graph;
    gOutputCut = false;
    interrupt_ = std::signal(SIGINT, OnStopSignal);
    terminate_ = std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGPIPE, OnBrokenPipe);
}

void RunSignals::detach() {
    std::signal(SIGINT, interrupt_);
    std::signal(SIGTERM, terminate_);
    gRunning = nullptr;
}

bool RunSignals::outputClosed() const {
    return gOutputCut;
}

void RunSignals::waitForStop() {
    pflive::WaitForStopSignal();
}

} // namespace pfhost
