// pfhost dump --summary: per run file its run number, start, stop and duration, events by event
// id with their banks, the run records, and how the file ends; as text or as JSON.
#include <pulseflow/inspect/DumpSummary.h>

#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBListing.h>
#include <pulseflow/odb/ODBLookup.h>
#include <pulseflow/odb/ODBTree.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <optional>
#include <ostream>

namespace pfhost {

namespace {

using Json = nlohmann::ordered_json;

/// What a run record's ODB says.
struct OdbFacts {
    // This is true when the file held at least one record of this kind, even if its ODB could not
    // be parsed.
    bool present = false;
    std::string format; ///< "XML" or "JSON"; empty when the text is no ODB
    std::string error;  ///< why the text is no ODB
    std::optional<std::uint32_t> run;
    std::optional<std::string> time; ///< "/Runinfo/Start time" or "/Runinfo/Stop time"
};

// Parses the record's ODB text up to its first NUL. On a parse error it sets only present and
// error. Otherwise it also sets format, the run number from odb::RunNumber, and the time when
// timePath names one value.
OdbFacts ReadFacts(const RunRecord& record, const char* timePath) {
    OdbFacts facts;
    facts.present = record.count > 0;
    if (!facts.present) return facts;
    const odb::ODBDocument document(record.odb.c_str());
    if (!document.Error().empty()) {
        facts.error = document.Error();
        return facts;
    }
    facts.format = document.Json() ? "JSON" : "XML";
    const odb::ODBTree tree(document);
    facts.run = odb::RunNumber(tree.Root());
    const odb::ODBMatch time = odb::Find(tree.Root(), timePath);
    // A directory or an array of several values at timePath gives no time.
    if (time.entry && !time.entry->dir && time.entry->values.size() == 1)
        facts.time = time.entry->values.front();
    return facts;
}

/// Everything shown of one run.
struct Summary {
    // This holds a reference, so a Summary must not outlive the RunContents it was made from. In
    // DumpSummary both live for one loop iteration.
    const RunContents& run;
    OdbFacts bor, eor;
    std::optional<std::uint32_t> number;
    std::string numberFrom;
    std::optional<std::uint32_t> start, stop;
    std::string startFrom, stopFrom;

    // The run number is taken from the first source that has one: begin-of-run ODB, begin-of-run
    // serial, end-of-run ODB, end-of-run serial. For example, a begin-of-run record whose ODB has
    // no run number gives that record's serial, and the end-of-run ODB is then not consulted.
    // Start is the begin-of-run time stamp, else the first event's time; stop is the end-of-run
    // time stamp, else the last event's time.
    explicit Summary(const RunContents& contents) : run(contents) {
        bor = ReadFacts(run.bor, "/Runinfo/Start time");
        eor = ReadFacts(run.eor, "/Runinfo/Stop time");
        if (bor.run) {
            number = bor.run;
            numberFrom = "begin-of-run ODB";
        } else if (bor.present) {
            number = run.bor.serial;
            numberFrom = "begin-of-run record";
        } else if (eor.run) {
            number = eor.run;
            numberFrom = "end-of-run ODB";
        } else if (eor.present) {
            number = run.eor.serial;
            numberFrom = "end-of-run record";
        }
        if (bor.present) {
            start = run.bor.timeStamp;
            startFrom = "begin-of-run record";
        } else if (run.firstTime) {
            start = run.firstTime;
            startFrom = "first event";
        }
        if (eor.present) {
            stop = run.eor.timeStamp;
            stopFrom = "end-of-run record";
        } else if (run.lastTime) {
            stop = run.lastTime;
            stopFrom = "last event";
        }
    }

    bool Opened() const { return run.openError.empty(); }
    std::uint64_t DamagedEvents() const {
        std::uint64_t n = 0;
        for (const EventKind& k : run.kinds) n += k.damaged;
        return n;
    }
    /// Complete and right: opened, read to a clean end, something in it, no damaged event.
    bool Whole() const { return Opened() && run.clean && run.events > 0 && DamagedEvents() == 0; }
    // Computed in 64 bits so that a stop before start gives a negative value instead of a wrapped
    // unsigned one. Example: start 1000, stop 940 gives -60.
    std::optional<std::int64_t> Duration() const {
        if (!start || !stop) return std::nullopt;
        return static_cast<std::int64_t>(*stop) - static_cast<std::int64_t>(*start);
    }
};

constexpr const char* kUtcText = "%Y-%m-%d %H:%M:%S UTC";
constexpr const char* kUtcIso = "%Y-%m-%dT%H:%M:%SZ";

/// A time stamp (seconds since 1970, UTC) written by the strftime `format`.
std::string Utc(std::uint32_t seconds, const char* format) {
    // gmtime_r gives UTC regardless of the local time zone. Both formats give fewer than 32
    // characters for any 32-bit time stamp.
    const std::time_t t = seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

/// "408 s (6 min 48 s)".
std::string DurationText(std::int64_t seconds) {
    std::string text = std::to_string(seconds) + " s";
    // The sign is shown once, and the breakdown uses the magnitude. Example: 408 gives "408 s (6
    // min 48 s)", -408 gives "-408 s (-6 min 48 s)", and 3725 gives "3725 s (1 h 2 min 5 s)".
    // Under 60 seconds there is no breakdown.
    const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    if (magnitude < 60) return text;
    const std::int64_t h = magnitude / 3600, m = magnitude % 3600 / 60, s = magnitude % 60;
    text += std::string(" (") + (seconds < 0 ? "-" : "");
    if (h) text += std::to_string(h) + " h ";
    return text + std::to_string(m) + " min " + std::to_string(s) + " s)";
}

/// A mean with one decimal, without it when that is 0.
std::string Mean(std::uint64_t total, std::uint64_t count) {
    // A count of 0 gives 0 rather than a division by zero. Example: 10 over 4 gives "2.5"; 12 over
    // 4 gives "3.0", written "3".
    const double mean = count ? static_cast<double>(total) / static_cast<double>(count) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mean);
    std::string s = text;
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

/// `text` padded with blanks to `width` characters (one blank at least).
std::string Padded(std::string text, std::size_t width) {
    // Example: "  run" at width 18 gets 13 blanks. A text of 20 characters still gets one blank,
    // so label and value never touch.
    text.append(text.size() < width ? width - text.size() : 1, ' ');
    return text;
}

/// The column of the values in the text summary.
constexpr std::size_t kValueColumn = 18;

/// Bank names as they are, with NUL padding written "\0" and other control bytes escaped.
std::string BankName(const std::string& name) {
    std::string text;
    // Each byte is escaped on its own. A name padded with NULs shows them as "\0", so two names
    // that differ only in padding stay apart.
    for (const char c : name) text += c == '\0' ? std::string("\\0") : odb::EscapeControls(std::string(1, c));
    return text;
}

std::string Types(const std::vector<std::uint32_t>& types) {
    std::string text;
    // Bank types are named with TidName and joined by commas, in the order they were met.
    for (std::size_t i = 0; i < types.size(); ++i) text += (i ? "," : "") + std::string(TidName(types[i]));
    return text;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string RecordText(const RunRecord& record, const OdbFacts& facts) {
    if (!facts.present) return "absent";
    std::string text = "present";
    // The record count is mentioned only when the file holds more than one such record.
    if (record.count > 1) text += " (" + std::to_string(record.count) + " records)";
    // An empty format means the ODB did not parse, so its error is shown instead of its size.
    if (!facts.format.empty())
        text += ", " + facts.format + " ODB of " + Plural(record.odb.size(), "byte", "bytes");
    else
        text += ", its ODB is unreadable: " + facts.error;
    return text;
}

std::string TimeText(const std::optional<std::uint32_t>& when, const std::string& from,
                     const std::optional<std::string>& odbTime, const char* odbName) {
    // Without a time stamp the text is "unknown". The ODB's own time string is added independently
    // and escaped so that it stays on one line.
    std::string text = when ? Utc(*when, kUtcText) + " (" + from + ")" : std::string("unknown");
    if (odbTime) text += "; ODB " + std::string(odbName) + ": " + odb::EscapeControls(*odbTime);
    return text;
}

// A clean end and a damaged one both say how far the reader got; only a damaged one adds the
// reader's error.
std::string EndText(const RunContents& run) {
    const std::string where =
        "after " + Plural(run.events, "event", "events") + " and " + Plural(run.bytes, "byte", "bytes");
    if (run.clean) return "clean, " + where;
    return "damaged " + where + ": " + run.endError;
}

// A file that could not be opened gets only its name and one error line.
void WriteText(std::ostream& out, const Summary& s) {
    const RunContents& run = s.run;
    out << run.file << '\n';
    auto line = [&](const std::string& label, const std::string& value) {
        out << Padded("  " + label, kValueColumn) << value << '\n';
    };
    if (!s.Opened()) {
        line("error", "cannot open: " + run.openError);
        return;
    }
    line("run", s.number ? std::to_string(*s.number) + " (" + s.numberFrom + ")" : "unknown");
    line("start", TimeText(s.start, s.startFrom, s.bor.time, "Start time"));
    line("stop", TimeText(s.stop, s.stopFrom, s.eor.time, "Stop time"));
    // The note on where start and stop came from appears only when at least one of them is not a
    // run record.
    if (const auto d = s.Duration())
        line("duration",
             DurationText(*d) +
                 (s.eor.present && s.bor.present ? "" : " (from " + s.startFrom + " to " + s.stopFrom + ")"));
    else
        line("duration", "unknown");
    line("begin of run", RecordText(run.bor, s.bor));
    line("end of run", RecordText(run.eor, s.eor));
    line("events", Plural(run.events, "event", "events") + " in " + Plural(run.bytes, "byte", "bytes") +
                       " (run records included)");
    for (const EventKind& k : run.kinds) {
        std::string text =
            Plural(k.events, "event", "events") + ", mean " + Mean(k.bytes, k.events) + " bytes";
        if (k.empty) text += ", " + std::to_string(k.empty) + " without banks";
        if (k.damaged) text += ", " + std::to_string(k.damaged) + " with damaged banks";
        line("  id " + std::to_string(k.id), text);
        // Bank rows are indented beneath their event id, with fixed widths of 18, 14 and 8
        // characters for name, count and types.
        for (const BankCount& b : k.banks)
            out << Padded("      " + BankName(b.name), kValueColumn)
                << Padded(Plural(b.count, "bank", "banks"), 14) << Padded(Types(b.types), 8) << "mean "
                << Mean(b.bytes, b.count) << " bytes\n";
    }
    line("end", EndText(run));
}

Json OptionalNumber(const std::optional<std::uint32_t>& n) {
    return n ? Json(*n) : Json(nullptr);
}

Json TimeJson(const std::optional<std::uint32_t>& when, const std::string& from,
              const std::optional<std::string>& odbTime) {
    Json j = Json::object();
    j["time_stamp"] = OptionalNumber(when);
    j["utc"] = when ? Json(Utc(*when, kUtcIso)) : Json(nullptr);
    j["from"] = when ? Json(from) : Json(nullptr);
    j["odb"] = odbTime ? Json(*odbTime) : Json(nullptr);
    return j;
}

Json RecordJson(const RunRecord& record, const OdbFacts& facts) {
    Json j = Json::object();
    j["present"] = facts.present;
    j["count"] = record.count;
    // The JSON uses lowercase "xml" and "json", and null when the ODB did not parse.
    j["odb_format"] = facts.format.empty() ? Json(nullptr) : Json(facts.format == "XML" ? "xml" : "json");
    // odb_bytes is null only when there is no record; odb_error appears only when parsing failed.
    j["odb_bytes"] = facts.present ? Json(record.odb.size()) : Json(nullptr);
    if (!facts.error.empty()) j["odb_error"] = facts.error;
    return j;
}

Json SummaryJson(const Summary& s) {
    const RunContents& run = s.run;
    Json j = Json::object();
    j["file"] = run.file;
    // A file that could not be opened gives an object with only "file" and "error".
    if (!s.Opened()) {
        j["error"] = "cannot open: " + run.openError;
        return j;
    }
    j["run"] = OptionalNumber(s.number);
    j["run_from"] = s.number ? Json(s.numberFrom) : Json(nullptr);
    j["start"] = TimeJson(s.start, s.startFrom, s.bor.time);
    j["stop"] = TimeJson(s.stop, s.stopFrom, s.eor.time);
    const auto d = s.Duration();
    j["duration_s"] = d ? Json(*d) : Json(nullptr);
    j["begin_of_run"] = RecordJson(run.bor, s.bor);
    j["end_of_run"] = RecordJson(run.eor, s.eor);
    j["events"] = run.events;
    j["bytes"] = run.bytes;
    Json kinds = Json::array();
    for (const EventKind& k : run.kinds) {
        Json kind = Json::object();
        kind["id"] = k.id;
        kind["events"] = k.events;
        kind["bytes"] = k.bytes;
        kind["without_banks"] = k.empty;
        kind["damaged"] = k.damaged;
        Json banks = Json::array();
        for (const BankCount& b : k.banks) {
            Json types = Json::array();
            for (std::uint32_t t : b.types) types.push_back(TidName(t));
            banks.push_back(
                Json{{"name", b.name},
                     {"count", b.count},
                     {"types", types},
                     {"bytes", b.bytes},
                     {"mean_bytes", static_cast<double>(b.bytes) / static_cast<double>(b.count)}});
        }
        kind["banks"] = std::move(banks);
        kinds.push_back(std::move(kind));
    }
    j["event_ids"] = std::move(kinds);
    // "end" repeats the totals next to clean and the error, so a damaged file shows where the
    // reader stopped.
    j["end"] = Json{{"clean", run.clean},
                    {"error", run.clean ? Json(nullptr) : Json(run.endError)},
                    {"events", run.events},
                    {"bytes", run.bytes}};
    return j;
}

/// The problem that makes the summary of a run not whole, for standard error; empty when whole.
std::string Problem(const Summary& s) {
    // Checks in the same order and on the same conditions as Whole(), and reports only the first
    // that fails.
    if (!s.Opened()) return "cannot open: " + s.run.openError;
    if (!s.run.clean)
        return "damaged after " + Plural(s.run.events, "event", "events") + ": " + s.run.endError;
    if (s.run.events == 0) return "no events";
    if (const std::uint64_t n = s.DamagedEvents())
        return Plural(n, "event", "events") + " with damaged banks";
    return {};
}

} // namespace

void WriteRunSummary(std::ostream& out, const RunContents& run) {
    WriteText(out, Summary(run));
}

nlohmann::ordered_json RunSummaryJson(const RunContents& run) {
    return SummaryJson(Summary(run));
}

// Scans each file once, in order. A problem in one file is reported and makes the status Failed,
// but the rest are still summarised.
ExitStatus DumpSummary(const std::vector<std::string>& files, bool json, std::ostream& out,
                       const Messages& messages) {
    ExitStatus status = ExitStatus::Complete;
    Json all = Json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RunContents run = ScanRun(files[i]);
        const Summary summary(run);
        // JSON is collected and written once at the end as one array. Text is written and flushed
        // file by file, so it appears as each scan finishes.
        if (json) {
            all.push_back(SummaryJson(summary));
        } else {
            // One blank line separates the text summaries of consecutive files.
            if (i) out << '\n';
            WriteText(out, summary);
            out.flush();
        }
        if (const std::string problem = Problem(summary); !problem.empty()) {
            messages() << run.file << ": " << problem << std::endl;
            status = ExitStatus::Failed;
        }
    }
    // Indent 2, non-ASCII kept as is, and invalid UTF-8, such as raw bank name bytes, replaced
    // rather than making dump() throw.
    if (json) out << all.dump(2, ' ', false, Json::error_handler_t::replace) << std::endl;
    out.flush();
    // A failed write to out overrides any other status.
    if (!out) {
        messages() << "standard output could not be written" << std::endl;
        return ExitStatus::Failed;
    }
    return status;
}

} // namespace pfhost
