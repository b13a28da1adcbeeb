#include <pulseflow/batch/LocalRuns.h>

#include <pulseflow/batch/BatchProgress.h>
#include <pulseflow/runtime/ExitStatus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ostream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pfhost {
namespace {

/// The descriptor on which a run writes its counts.
constexpr int kCountsFd = 3;
/// Seconds between two redraws of the progress line on a terminal.
constexpr double kRedraw = 0.5;

std::atomic<int> gSignal{0};
std::atomic<int> gSignals{0};

extern "C" void OnBatchSignal(int signal) {
    gSignal = signal;
    ++gSignals;
}

/// The batch's handlers of SIGINT and SIGTERM while it lives.
class BatchSignals {
public:
    BatchSignals() {
        gSignal = 0;
        gSignals = 0;
        interrupt_ = std::signal(SIGINT, OnBatchSignal);
        terminate_ = std::signal(SIGTERM, OnBatchSignal);
        // A closed standard error must not end the batch and leave its runs behind.
        pipe_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~BatchSignals() {
        std::signal(SIGINT, interrupt_);
        std::signal(SIGTERM, terminate_);
        std::signal(SIGPIPE, pipe_);
    }
    BatchSignals(const BatchSignals&) = delete;
    BatchSignals& operator=(const BatchSignals&) = delete;

private:
    void (*interrupt_)(int) = SIG_DFL;
    void (*terminate_)(int) = SIG_DFL;
    void (*pipe_)(int) = SIG_DFL;
};

struct Child {
    size_t run;
    pid_t pid;
    int counts; ///< read end of the counts pipe
    double started;
    std::string pending;
};

/// A pipe whose ends are above the standard descriptors and close on exec; the write end does not
/// block (a run never waits for the batch to read its counts).
bool CountsPipe(int& readEnd, int& writeEnd, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    readEnd = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[0]);
    close(fds[1]);
    if (readEnd < 0 || writeEnd < 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        if (readEnd >= 0) close(readEnd);
        if (writeEnd >= 0) close(writeEnd);
        return false;
    }
    return true;
}

/// Starts `pfhost run` for one run; its counts go to `countsWrite` as descriptor kCountsFd.
bool Spawn(const BatchPlan& plan, const BatchRun& run, int countsWrite, pid_t& pid, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(run.folder, ec);
    if (ec) {
        error = "cannot create " + run.folder.string() + ": " + ec.message();
        return false;
    }
    // A summary left by an earlier run must not speak for this one.
    std::filesystem::remove(run.folder / "run.json", ec);

    std::vector<std::string> args = RunArguments(plan, run.folder.string(), run.file, kCountsFd);
    args.insert(args.begin(), plan.pfhost.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, StdoutLog(run).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, StderrLog(run).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, countsWrite, kCountsFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group: a Ctrl-C reaches the batch, which passes it on once.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = "cannot start " + plan.pfhost.string() + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

/// Reads what a run wrote on its counts pipe; the last whole line gives its counts.
void ReadCounts(Child& child, BatchProgress& progress) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(child.counts, buffer, sizeof buffer);
        if (n <= 0) break;
        child.pending.append(buffer, static_cast<size_t>(n));
    }
    std::string last;
    size_t from = 0;
    for (size_t nl; (nl = child.pending.find('\n', from)) != std::string::npos; from = nl + 1)
        last = child.pending.substr(from, nl - from);
    child.pending.erase(0, from);
    std::istringstream line(last);
    std::uint64_t events = 0, bytes = 0, expected = 0;
    if (line >> events >> bytes >> expected) progress.counts(child.run, events, bytes, expected);
}

/// The messages of the batch: the progress line and the lines about single runs.
class ProgressOutput {
public:
    ProgressOutput(const Messages& messages, bool terminal) : messages_(messages), terminal_(terminal) {}

    /// A message that stays (the progress line is drawn again after it).
    void message(const std::string& text) { write(messages_.prefix() + text); }
    /// The progress line (with its prefix): redrawn on a terminal (at most every kRedraw seconds
    /// unless `now`), written as a line of its own otherwise, and only when `now`.
    void progress(const std::string& line, double seconds, bool now) {
        if (!terminal_) {
            if (now) write(line);
            return;
        }
        if (!now && seconds < next_) return;
        next_ = seconds + kRedraw;
        out() << "\r" << line << "\033[K";
        out().flush();
        shown_ = true;
    }
    void clear() {
        if (shown_) out() << "\r\033[K";
        shown_ = false;
        out().flush();
    }

private:
    std::ostream& out() const { return messages_.stream(); }
    void write(const std::string& line) {
        out() << (shown_ ? "\r\033[K" : "") << line << "\n";
        shown_ = false;
        out().flush();
    }

    const Messages& messages_;
    bool terminal_;
    bool shown_ = false;
    double next_ = 0;
};

} // namespace

LocalEnd RunLocally(const BatchPlan& plan, const std::vector<size_t>& todo, std::vector<RunResult>& results,
                    const Messages& messages, bool redraw) {
    std::vector<size_t> queue = todo;
    // The largest first, so that a long run does not start last.
    std::stable_sort(queue.begin(), queue.end(),
                     [&plan](size_t a, size_t b) { return plan.runs[a].size > plan.runs[b].size; });
    std::vector<std::uint64_t> sizes;
    for (const BatchRun& run : plan.runs) sizes.push_back(run.size);
    BatchProgress progress(sizes);
    // Runs outside `todo` are not part of this session's progress.
    const size_t skipped = plan.runs.size() - todo.size();
    std::vector<bool> inTodo(plan.runs.size(), false);
    for (size_t i : todo) inTodo[i] = true;
    for (size_t i = 0; i < plan.runs.size(); ++i)
        if (!inTodo[i]) progress.skip(i);
    auto line = [&](double seconds) {
        std::string text = progress.line(seconds, messages.prefix());
        if (skipped > 0) text += " (" + std::to_string(skipped) + " from before)";
        return text;
    };

    BatchSignals signals;
    ProgressOutput out(messages, redraw);
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<Child> running;
    size_t next = 0;
    int forwarded = 0;
    bool refused = false;

    while (next < queue.size() || !running.empty()) {
        const bool stopping = gSignals > 0;
        while (!stopping && !refused && next < queue.size() && running.size() < plan.options.jobs) {
            const size_t i = queue[next++];
            const BatchRun& run = plan.runs[i];
            int readEnd = -1, writeEnd = -1;
            pid_t pid = -1;
            std::string error;
            if (!CountsPipe(readEnd, writeEnd, error) || !Spawn(plan, run, writeEnd, pid, error)) {
                if (readEnd >= 0) close(readEnd);
                if (writeEnd >= 0) close(writeEnd);
                results[i].status = "failed";
                results[i].failure = error;
                progress.finished(i, false, 0, 0);
                out.message(run.name + " failed: " + error);
                continue;
            }
            close(writeEnd);
            running.push_back({i, pid, readEnd, seconds(), {}});
            progress.started(i);
        }
        if (running.empty()) break;

        if (const int received = gSignals; received > forwarded) {
            forwarded = received;
            for (const Child& c : running) kill(c.pid, gSignal.load());
        }

        std::vector<pollfd> fds;
        for (const Child& c : running) fds.push_back({c.counts, POLLIN, 0});
        poll(fds.data(), fds.size(), 250);
        for (Child& c : running) ReadCounts(c, progress);

        bool changed = false;
        for (size_t k = 0; k < running.size();) {
            Child& c = running[k];
            int status = 0;
            const pid_t done = waitpid(c.pid, &status, WNOHANG);
            if (done == 0 || (done < 0 && errno == EINTR)) {
                ++k;
                continue;
            }
            ReadCounts(c, progress);
            close(c.counts);
            const BatchRun& run = plan.runs[c.run];
            RunResult& result = results[c.run];
            result = FinishedRunResult(plan, run, status);
            result.wallSeconds = seconds() - c.started;
            progress.finished(c.run, result.complete(), result.events, result.bytes);
            if (result.exitStatus == ExitCode(ExitStatus::Refused) && !refused) {
                refused = true;
                out.message(run.name + " could not start: " + result.failure + "; no further run is started");
            } else if (!result.complete() && !(gSignals > 0 && result.status == "stopped by signal")) {
                out.message(run.name + " " + result.status + ": " + result.failure + " (see " +
                            StderrLog(run).string() + ")");
            }
            running.erase(running.begin() + static_cast<long>(k));
            changed = true;
        }
        out.progress(line(seconds()), seconds(), changed);
    }
    out.clear();
    if (refused) return LocalEnd::Refused;
    return gSignals > 0 ? LocalEnd::Stopped : LocalEnd::Finished;
}

} // namespace pfhost
