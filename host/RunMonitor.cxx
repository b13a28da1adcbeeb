/*
 * Counts the events and bytes that a graph's run nodes deliver, and reports them on one stream: an
 * optional progress line redrawn in place, then a summary line. watch() wires the monitor as an
 * extra receiver: MIDAS events go to input 0, begin and end-of-run texts to input 1, and any other
 * output to input 2. Every delivery passes through counted(), which spaces progress writes using
 * nextProgress_. begin() must run before the run, to zero the counts and start the clock. end()
 * must run after it, to freeze the elapsed time and erase the progress line, so that summary()
 * reports the frozen time.
 */
#include "RunMonitor.h"

#include "Graph.h"
#include "TMidasEvent.h"
#include "TMidasFile.h"

#include <cstring>
#include <sys/stat.h>

namespace pfhost {
namespace {

constexpr const char* kMidasSourcePlugin = "midas-file-source";
// Decimal megabytes, used for the MB/s rate in summary().
constexpr double kMB = 1e6;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::chrono::steady_clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// Bytes with a unit that keeps small runs readable.
std::string Size(std::uint64_t bytes) {
    char text[32];
    const double b = static_cast<double>(bytes);
    // The unit changes at each factor of 1000: 999 gives "999 bytes", 1500 gives "1.50 kB" and
    // 2500000000 gives "2.50 GB".
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (b < 1e6)
        std::snprintf(text, sizeof text, "%.2f kB", b / 1e3);
    else if (b < 1e9)
        std::snprintf(text, sizeof text, "%.2f MB", b / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    return text;
}

std::string Elapsed(double seconds) {
    // Truncates to whole seconds: 125.9 s gives "2:05", and 3725 s gives "1:02:05".
    const auto total = static_cast<long long>(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

} // namespace

RunMonitor::RunMonitor(std::FILE* out, Options options)
    : PFBase(nullptr, "pfhost-monitor"), out_(out), options_(options) {
    description = "Counts the events of a run for progress and summary lines";
    // The order fixes the input positions 0, 1 and 2 that watch() wires to. Type 0 on the last
    // input takes whatever type the sender has.
    inputs.emplace_back("event", pf::handler<&RunMonitor::midasEvent>(), 18, "MIDAS event of a file source");
    inputs.emplace_back("text", pf::handler<&RunMonitor::runText>(), 13, "Begin- or end-of-run text");
    inputs.emplace_back("any", pf::handler<&RunMonitor::anyValue>(), 0, "Anything a run node sends");
}

void RunMonitor::watch(PFBase& source, bool midasSource) {
    if (midasSource) {
        const int event = source.GetOutputPosition("event");
        const int bor = source.GetOutputPosition("bor");
        const int eor = source.GetOutputPosition("eor");
        // A missing output has position -1 and is skipped. "bor" and "eor" both feed the text
        // input.
        if (event >= 0) source.AddReceiver(event, this, 0);
        if (bor >= 0) source.AddReceiver(bor, this, 1);
        if (eor >= 0) source.AddReceiver(eor, this, 1);
        return;
    }
    // Only output 0 of a non-MIDAS node is watched.
    if (!source.outputs.empty()) source.AddReceiver(0, this, 2);
}

void RunMonitor::watch(Graph& graph, const GraphSpec& spec) {
    std::uint64_t total = 0;
    bool known = true;
    for (const RunSpec& r : spec.run) {
        PFBase* node = graph.node(r.node);
        const NodeSpec* ns = spec.find(r.node);
        if (!node || !ns) continue;
        const bool midas = ns->plugin == kMidasSourcePlugin;
        watch(*node, midas);
        if (!midas) continue;
        const int list = node->GetInputPosition("listfile");
        // A source that reads a list file, or a file PlainFileSize cannot size, contributes 0, and
        // that makes the whole total unknown. For example, plain files of 10 MB and 20 MB give 30
        // MB, but a compressed file among them gives 0 and no percentage is shown.
        const std::uint64_t size = (list >= 0 && !node->GetInputString(list).empty())
                                       ? 0
                                       : PlainFileSize(node->GetInputString(node->GetInputPosition("file")));
        if (size == 0) known = false;
        total += size;
    }
    setTotalBytes(known ? total : 0);
}

void RunMonitor::begin() {
    events_ = bytes_ = 0;
    start_ = Clock::now();
    // The first progress line waits firstAfter seconds, so short runs never draw one.
    nextProgress_ = start_ + Duration(options_.firstAfter);
    started_ = true;
    stopped_ = false;
    shown_ = false;
}

void RunMonitor::end() {
    // A second call to end(), or a call without begin(), does nothing, so the stop time is set
    // only once.
    if (!started_ || stopped_) return;
    stop_ = Clock::now();
    stopped_ = true;
    if (shown_) {
        // The carriage return and the erase-line sequence clear the progress line, so the next
        // text starts on an empty line.
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
}

double RunMonitor::seconds() const {
    if (!started_) return 0;
    // While running, the time is measured up to now; after end() it is the frozen stop time.
    return Seconds((stopped_ ? stop_ : Clock::now()) - start_);
}

std::string RunMonitor::summary() const {
    const double s = seconds();
    const double mb = static_cast<double>(bytes_) / kMB;
    char text[160];
    std::snprintf(text, sizeof text, "pfhost: %llu events, %s in %.3f s, %.2f MB/s",
                  static_cast<unsigned long long>(events_), Size(bytes_).c_str(), s, s > 0 ? mb / s : 0.0);
    return text;
}

void RunMonitor::writeSummary() {
    std::fprintf(out_, "%s\n", summary().c_str());
    std::fflush(out_);
}

void RunMonitor::counted() {
    ++events_;
    // Events are counted even with progress off or outside begin() and end(); only the progress
    // line depends on those flags.
    if (!options_.progress || !started_ || stopped_) return;
    const Clock::time_point now = Clock::now();
    if (now < nextProgress_) return;
    writeProgress(now);
    // The next deadline counts from this write, so progress lines are at least `every` seconds
    // apart.
    nextProgress_ = now + Duration(options_.every);
}

void RunMonitor::writeProgress(Clock::time_point now) {
    const double s = Seconds(now - start_);
    // The leading carriage return makes each line overwrite the last one. The trailing erase
    // sequence clears characters left over from a longer earlier line.
    std::string line = "\rpfhost: " + std::to_string(events_) + " events";
    char part[96];
    // Runs that count no bytes and have no expected total show only the event count.
    if (bytes_ > 0 || totalBytes_ > 0) line += ", " + Size(bytes_);
    if (totalBytes_ > 0) {
        const double percent = 100.0 * static_cast<double>(bytes_) / static_cast<double>(totalBytes_);
        // The percentage is capped at 100.
        std::snprintf(part, sizeof part, " (%.0f%%)", percent > 100 ? 100.0 : percent);
        line += part;
    }
    if (s > 0) {
        std::snprintf(part, sizeof part, ", %.0f events/s", static_cast<double>(events_) / s);
        line += part;
        if (bytes_ > 0)
            line += ", " + Size(static_cast<std::uint64_t>(static_cast<double>(bytes_) / s)) + "/s";
    }
    line += ", " + Elapsed(s) + " elapsed\033[K";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    shown_ = true;
}

void RunMonitor::midasEvent(void* event) {
    // Each event adds its header size plus its data size. A null event still counts as an event.
    if (event) bytes_ += sizeof(EventHeader_t) + static_cast<const TMidasEvent*>(event)->GetDataSize();
    counted();
}

void RunMonitor::runText(char* text) {
    // The source sends the data area as text; its length (with the NUL) stands for the data size.
    if (text) bytes_ += sizeof(EventHeader_t) + std::strlen(text) + 1;
    counted();
}

void RunMonitor::anyValue(void*) {
    counted();
}

std::uint64_t PlainFileSize(const std::string& name) {
    // Empty names, "://" forms and compressed names return 0 before any stat. A missing path or a
    // non-regular file, such as a directory, returns 0 as well.
    if (name.empty() || name.find("://") != std::string::npos) return 0;
    if (TMidasFile::HasSuffix(name, ".gz") || TMidasFile::HasSuffix(name, ".lz4") ||
        TMidasFile::HasSuffix(name, ".bz2"))
        return 0;
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

} // namespace pfhost
