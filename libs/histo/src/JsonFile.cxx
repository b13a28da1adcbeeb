// histograms.json: written by hand (counts arrays can be millions of numbers long), read with
// nlohmann::json (the count lists straight into vectors: HistogramDocument.h) and checked field by field.
#include <pulseflow/histo/Format.h>
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/histo/HistogramDocument.h>

#include <nlohmann/json.hpp>

namespace pfhisto {

using detail::AppendJsonNumber;
using detail::AppendNumber;
using nlohmann::json;

namespace {

// The version written into every file; the reader accepts only an integer exactly equal to it and
// rejects the whole file otherwise.
constexpr int kVersion = 1;

void AppendString(std::string& out, const std::string& s) {
    // dump() escapes control characters and quotes; invalid UTF-8 bytes are replaced rather than
    // making the whole file unreadable.
    out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes the binning members without surrounding braces, so each caller supplies the enclosing
// object. "bins", "min" and "max" are always written. When "edges" is present, ReadBinning uses it
// and ignores the other three.
void AppendBinning(std::string& out, const Axis& a) {
    out += "\"bins\": ";
    AppendNumber(out, a.bins());
    out += ", \"min\": ";
    AppendNumber(out, a.low());
    out += ", \"max\": ";
    AppendNumber(out, a.high());
    // Only a non-uniform axis writes its edges. On reading, the mere presence of "edges" is what
    // selects the variable-width path.
    if (!a.uniform()) {
        out += ", \"edges\": [";
        for (size_t i = 0; i < a.edges().size(); ++i) {
            if (i) out += ", ";
            AppendNumber(out, a.edges()[i]);
        }
        out += ']';
    }
}

// Writes one axis object. "narrowed_from" holds only a binning with no title or flag, which
// ReadAxis passes back through ReadBinning.
void AppendAxis(std::string& out, const Axis& a, const std::string& title, bool automatic,
                const std::optional<Axis>& narrowedFrom) {
    out += "{\"title\": ";
    AppendString(out, title);
    out += ", ";
    AppendBinning(out, a);
    out += ", \"automatic\": ";
    out += automatic ? "true" : "false";
    if (narrowedFrom) {
        out += ", \"narrowed_from\": {";
        AppendBinning(out, *narrowedFrom);
        out += '}';
    }
    out += '}';
}

// Begins with a comma, so it must follow another member. On reading, ReadScale uses only "scale":
// "log" and "lin" map to their scales and any other text means Automatic.
void AppendScale(std::string& out, Scale scale, bool log) {
    out += ", \"scale\": \"";
    out += ScaleName(scale);
    out += "\", \"log\": ";
    out += log ? "true" : "false";
}

// With n == 0 the mean, min and max are written from NAN rather than from the accumulators, and
// ReadMoments then returns empty moments without reading them. With `extremes` false, min and max
// are omitted and the reader substitutes +/-infinity.
void AppendMoments(std::string& out, const Moments& m, bool extremes = true) {
    bool any = m.n > 0;
    out += "{\"n\": ";
    AppendNumber(out, m.n);
    out += ", \"sum\": ";
    AppendJsonNumber(out, m.sum());
    out += ", \"mean\": ";
    AppendJsonNumber(out, any ? m.mean() : NAN);
    out += ", \"rms\": ";
    AppendJsonNumber(out, m.rms());
    if (extremes) {
        out += ", \"min\": ";
        AppendJsonNumber(out, any ? m.min : NAN);
        out += ", \"max\": ";
        AppendJsonNumber(out, any ? m.max : NAN);
    }
    out += '}';
}

// Writes the half-open range [first, end) with no spaces, to keep long lists short. Example: a 1D
// histogram with 10 bins stores 12 counts, and passing 1 and 11 writes only the 10 in-range bins.
void AppendCounts(std::string& out, const std::vector<uint64_t>& counts, size_t first, size_t end) {
    out += '[';
    for (size_t i = first; i < end; ++i) {
        if (i > first) out += ',';
        AppendNumber(out, counts[i]);
    }
    out += ']';
}

/// The weights of a weighted histogram: "weight": {"title", "rate" (the unit of x, when drawn as a
/// rate), "total", "underflow", "overflow", "sums" (per bin)}.
void AppendWeights(std::string& out, const Histogram1D& h) {
    // The leading comma joins this to the previous member. sum(-1) and sum(bins) are the underflow
    // and overflow weights. ReadWeights reassembles them as [underflow, sums..., overflow].
    out += ",\n \"weight\": {\"title\": ";
    AppendString(out, h.weightTitle());
    // "rate" is written only for rate histograms. When it is absent, Text() reads it back as an
    // empty unit.
    if (h.rate()) {
        out += ", \"rate\": ";
        AppendString(out, h.rateUnit());
    }
    out += ", \"total\": ";
    AppendJsonNumber(out, h.totalWeight());
    out += ", \"underflow\": ";
    AppendJsonNumber(out, h.sum(-1));
    out += ", \"overflow\": ";
    AppendJsonNumber(out, h.sum(h.axis().bins()));
    out += ", \"sums\": [";
    for (int64_t i = 0; i < h.axis().bins(); ++i) {
        if (i) out += ',';
        AppendJsonNumber(out, h.sum(i));
    }
    out += "]}";
}

// ---- reading ----

struct ReadError {
    // Holds the complete message "where: what", which ReadJsonText copies into `error`.
    std::string text;
};

// Throwing instead of returning lets the deep readers below stop the whole file at the first
// problem. ReadJsonText catches it once.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw ReadError{where + ": " + what};
}

// Only a missing key is reported here. Checking the value's type is left to the caller.
const json& Field(const json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) Fail(where, std::string("missing \"") + key + "\"");
    return *it;
}

// nlohmann::json parses non-negative integer literals as unsigned, so this rejects -1 (signed) and
// 3.0 (float) alike.
uint64_t Unsigned(const json& obj, const char* key, const std::string& where) {
    const json& v = Field(obj, key, where);
    if (!v.is_number_unsigned()) Fail(where, std::string("\"") + key + "\" must be a non-negative integer");
    return v.get<uint64_t>();
}

// JSON null yields `ifNull`, so each caller decides what an absent value means: NaN for axis
// limits and weights, 0 for mean and rms, ±infinity for extremes.
double Number(const json& v, const std::string& where, const char* key, double ifNull) {
    if (v.is_null()) return ifNull;
    if (!v.is_number()) Fail(where, std::string("\"") + key + "\" must be a number");
    return v.get<double>();
}

// Lenient reader for optional text. A missing key or a non-string value gives "" instead of an
// error.
std::string Text(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds an axis either from explicit edges or from bins/min/max, failing with a message naming
// `where` when the values are unusable.
Axis ReadBinning(const json& a, const std::string& where) {
    if (!a.is_object()) Fail(where, "the axis must be an object");
    if (auto e = a.find("edges"); e != a.end()) {
        if (!e->is_array()) Fail(where, "\"edges\" must be a list of numbers");
        std::vector<double> edges;
        edges.reserve(e->size());
        for (const json& v : *e) {
            if (!v.is_number()) Fail(where, "\"edges\" must be a list of numbers");
            edges.push_back(v.get<double>());
        }
        auto axis = Axis::Edges(std::move(edges));
        if (!axis) Fail(where, "\"edges\" must be two or more finite, increasing numbers");
        return *axis;
    }
    // Reached only when no "edges" key exists.
    const json& bins = Field(a, "bins", where);
    if (!bins.is_number_integer()) Fail(where, "\"bins\" must be an integer");
    // No histogram is written with more bins on an axis; larger numbers would overflow the sums below.
    if (bins.is_number_unsigned() ? bins.get<uint64_t>() > static_cast<uint64_t>(kMaxBins)
                                  : bins.get<int64_t>() > kMaxBins)
        Fail(where, "\"bins\" is more than " + std::to_string(kMaxBins));
    // A null limit becomes NaN here, so Axis::Uniform is what turns it into the "unusable binning"
    // failure below.
    double lo = Number(Field(a, "min", where), where, "min", NAN);
    double hi = Number(Field(a, "max", where), where, "max", NAN);
    // get<int64_t> cannot wrap here because the bound check above has already capped bins at
    // kMaxBins. Negative values still reach Uniform.
    auto axis = Axis::Uniform(lo, hi, bins.get<int64_t>());
    if (!axis) Fail(where, "unusable binning (bins >= 1 and min < max, both finite, are needed)");
    return *axis;
}

// The title and "automatic" flag are lenient: missing or mistyped values give "" and false. Only
// the binning can fail. `narrowedFrom` is left untouched when absent, so callers pass an empty
// optional.
Axis ReadAxis(const json& a, const std::string& where, std::string& title, bool& automatic,
              std::optional<Axis>& narrowedFrom) {
    if (!a.is_object()) Fail(where, "the axis must be an object");
    title = Text(a, "title");
    auto au = a.find("automatic");
    automatic = au != a.end() && au->is_boolean() && au->get<bool>();
    // Errors inside the narrowed binning are labelled "<where> narrowed_from" so they can be told
    // apart from errors in the axis itself.
    if (auto n = a.find("narrowed_from"); n != a.end())
        narrowedFrom = ReadBinning(*n, where + " narrowed_from");
    return ReadBinning(a, where);
}

Scale ReadScale(const json& h) {
    const std::string s = Text(h, "scale");
    return s == "log" ? Scale::Log : s == "lin" ? Scale::Linear : Scale::Automatic;
}

// Rebuilds moments from their written summary. For n == 0 the other fields are ignored entirely.
Moments ReadMoments(const json& s, const std::string& where) {
    if (!s.is_object()) Fail(where, "\"stats\" must be an object");
    uint64_t n = Unsigned(s, "n", where);
    if (n == 0) return {};
    double mean = Number(Field(s, "mean", where), where, "mean", 0);
    double rms = Number(Field(s, "rms", where), where, "rms", 0);
    // In-range moments carry no extremes.
    auto extreme = [&](const char* key, double none) {
        auto it = s.find(key);
        return it == s.end() ? none : Number(*it, where, key, none);
    };
    double min = extreme("min", INFINITY);
    double max = extreme("max", -INFINITY);
    auto sum = s.find("sum");
    // A missing or non-numeric sum is rebuilt as mean·n, e.g. n = 4 and mean = 2.5 give 10.
    double total = sum != s.end() && sum->is_number() ? sum->get<double>() : mean * static_cast<double>(n);
    return Moments::FromSummary(n, mean, rms, min, max, total);
}

/// The count list `key` of histogram `index`, read into `doc.lists` as the file was parsed.
std::vector<uint64_t> ReadCounts(HistogramDocument& doc, const json& h, size_t index, const char* key,
                                 const std::string& where) {
    // This lookup only produces the "missing" message. The values themselves come from doc.lists,
    // filled by the SAX builder keyed by (histogram index, key).
    Field(h, key, where); // "missing" when absent
    const auto it = doc.lists.find({index, key});
    // The builder records a list only when the key held an array. A number, object or null under
    // "counts" therefore ends up here.
    if (it == doc.lists.end()) Fail(where, std::string("\"") + key + "\" must be a list of counts");
    if (!it->second.valid) Fail(where, std::string("\"") + key + "\" must hold non-negative integers");
    // The values are moved out, so each list can be taken only once per parse.
    std::vector<uint64_t> counts = std::move(it->second.values);
    // This leaves room for the underflow and overflow slots that the 1D reader adds at both ends.
    counts.reserve(counts.size() + 2);
    return counts;
}

// Lays the weights out as bins + 2 entries, underflow first and overflow last, mirroring the
// counts vector. Null entries become NaN. RestoreWeights returns an empty string on success and a
// reason otherwise.
void ReadWeights(const json& w, Histogram1D& h, const std::string& where) {
    if (!w.is_object()) Fail(where, "\"weight\" must be an object");
    const json& list = Field(w, "sums", where);
    if (!list.is_array()) Fail(where, "\"sums\" must be a list of numbers");
    std::vector<double> sums;
    sums.reserve(list.size() + 2);
    auto number = [&](const json& v, const char* key) { return Number(v, where, key, NAN); };
    sums.push_back(number(Field(w, "underflow", where), "underflow"));
    for (const json& v : list) sums.push_back(number(v, "sums"));
    sums.push_back(number(Field(w, "overflow", where), "overflow"));
    const std::string why = h.RestoreWeights(Text(w, "title"), Text(w, "rate"), std::move(sums));
    if (!why.empty()) Fail(where, why);
}

} // namespace

// Histograms are numbered by one running index k across h1 and then h2. stems must therefore hold
// one file stem per histogram in that order, and stems.at() throws std::out_of_range if it is too
// short.
std::string JsonText(const Collection& c, const std::vector<std::string>& stems) {
    std::string out = "{\n\"format\": \"";
    out += kJsonFormat;
    out += "\",\n\"version\": " + std::to_string(kVersion) + ",\n\"title\": ";
    AppendString(out, c.title);
    if (!c.prefix.empty()) {
        out += ",\n\"prefix\": ";
        AppendString(out, c.prefix);
    }
    out += ",\n\"histograms\": [";
    size_t k = 0;
    for (const Histogram1D* h : c.h1) {
        // The separator goes before every histogram but the first, keeping the list valid JSON.
        out += k ? ",\n" : "\n";
        out += "{\"name\": ";
        AppendString(out, h->name());
        out += ", \"kind\": \"1d\", \"file\": ";
        AppendString(out, stems.at(k++));
        out += ", \"title\": ";
        // An empty title is written as the name, so after a round trip the title equals the name
        // rather than being empty.
        AppendString(out, h->title.empty() ? h->name() : h->title);
        AppendScale(out, h->scale, h->logScale());
        out += ", \"integers\": ";
        out += h->integers ? "true" : "false";
        out += ", \"bars\": ";
        out += h->fewValues() ? "true" : "false";
        out += ",\n \"x\": ";
        // A 1D x-title also falls back to the name. The 2D titles below are written as they are.
        AppendAxis(out, h->axis(), h->xTitle.empty() ? h->name() : h->xTitle, h->automatic(),
                   h->narrowedFrom());
        out += ",\n \"entries\": ";
        AppendNumber(out, h->entries());
        out += ", \"underflow\": ";
        AppendNumber(out, h->underflow());
        out += ", \"overflow\": ";
        AppendNumber(out, h->overflow());
        out += ", \"nan\": ";
        AppendNumber(out, h->nan());
        out += ",\n \"stats\": ";
        AppendMoments(out, h->moments());
        out += ",\n \"inrange\": ";
        AppendMoments(out, h->inRange(), false);
        if (!h->group.empty()) {
            out += ",\n \"group\": ";
            AppendString(out, h->group);
        }
        if (h->weighted()) AppendWeights(out, *h);
        out += ",\n \"counts\": ";
        // The underflow and overflow slots at both ends go out as their own members above, not
        // inside "counts".
        AppendCounts(out, h->counts(), 1, h->counts().size() - 1);
        out += '}';
    }
    for (const Histogram2D* h : c.h2) {
        out += k ? ",\n" : "\n";
        out += "{\"name\": ";
        AppendString(out, h->name());
        out += ", \"kind\": \"2d\", \"file\": ";
        AppendString(out, stems.at(k++));
        out += ", \"title\": ";
        AppendString(out, h->title.empty() ? h->name() : h->title);
        AppendScale(out, h->scale, h->logScale());
        out += ",\n \"x\": ";
        AppendAxis(out, h->xAxis(), h->xTitle, h->automaticX(), h->narrowedFromX());
        out += ",\n \"y\": ";
        AppendAxis(out, h->yAxis(), h->yTitle, h->automaticY(), h->narrowedFromY());
        out += ",\n \"entries\": ";
        AppendNumber(out, h->entries());
        out += ", \"outside\": ";
        AppendNumber(out, h->outside());
        out += ", \"nan\": ";
        AppendNumber(out, h->nan());
        out += ", \"unpaired\": ";
        AppendNumber(out, h->unpaired());
        out += ",\n \"xstats\": ";
        AppendMoments(out, h->xMoments());
        out += ",\n \"ystats\": ";
        AppendMoments(out, h->yMoments());
        out += ",\n \"cells\": ";
        // A 2D histogram writes its whole counts vector. The reader hands "cells" unchanged to
        // Histogram2D::Restore.
        AppendCounts(out, h->counts(), 0, h->counts().size());
        out += '}';
    }
    out += "\n]\n}\n";
    return out;
}

bool WriteJson(const Collection& c, const std::vector<std::string>& stems, const std::filesystem::path& file,
               std::string& error) {
    // The complete text is built in memory before anything is written to `file`.
    return WriteFileAtomically(file, JsonText(c, stems), error);
}

// Only an unreadable file is reported here. Every other message comes from ReadJsonText, prefixed
// with the file name.
bool ReadJson(const std::filesystem::path& file, Loaded& out, std::string& error) {
    std::string text;
    if (!ReadText(file, text)) {
        error = file.string() + ": cannot be read";
        return false;
    }
    return ReadJsonText(text, file.string(), out, error);
}

// Works in two phases: the text is first parsed into a document whose count lists sit in vectors,
// and then each field is checked. The first problem found stops the read and becomes `error`.
bool ReadJsonText(std::string_view text, const std::string& name, Loaded& out, std::string& error) {
    HistogramDocument doc;
    try {
        doc = ParseHistogramDocument(text);
    } catch (const json::exception& e) {
        error = name + ": not valid JSON (" + e.what() + ")";
        return false;
    }
    // `out` is reset before validation. On failure it can hold the histograms read before the bad
    // one.
    out = Loaded{};
    try {
        const std::string& top = name;
        const json& root = doc.root;
        if (!root.is_object() || Text(root, "format") != kJsonFormat)
            Fail(top, std::string("not a histogram file (no \"format\": \"") + kJsonFormat + "\")");
        const json& version = Field(root, "version", top);
        // dump() shows the offending value in the message, e.g. 2 or "1".
        if (!version.is_number_integer() || version.get<int64_t>() != kVersion)
            Fail(top, "unsupported version " + version.dump() + " (this program reads version " +
                          std::to_string(kVersion) + ")");
        out.title = Text(root, "title");
        out.prefix = Text(root, "prefix");
        const json& list = Field(root, "histograms", top);
        if (!list.is_array()) Fail(top, "\"histograms\" must be a list");
        // `index` is the histogram's position in the list. It matches the index the builder used
        // when storing that histogram's count list.
        for (size_t index = 0; index < list.size(); ++index) {
            const json& h = list[index];
            std::string where = top + ": histogram " + std::to_string(index);
            if (!h.is_object()) Fail(where, "must be an object");
            const json& name = Field(h, "name", where);
            if (!name.is_string()) Fail(where, "\"name\" must be a text");
            where += " \"" + name.get<std::string>() + "\"";
            std::string kind = Text(h, "kind");
            std::string why;
            if (kind == "1d") {
                std::string xTitle;
                bool automatic = false;
                std::optional<Axis> narrowedFrom;
                Axis axis = ReadAxis(Field(h, "x", where), where, xTitle, automatic, narrowedFrom);
                std::vector<uint64_t> counts = ReadCounts(doc, h, index, "counts", where);
                // The list must hold exactly one number per bin. For example, 10 bins with 11
                // numbers fails, and after the two inserts below the vector has 12 entries.
                if (counts.size() != static_cast<size_t>(axis.bins()))
                    Fail(where, "\"counts\" holds " + std::to_string(counts.size()) + " numbers for " +
                                    std::to_string(axis.bins()) + " bins");
                counts.insert(counts.begin(), Unsigned(h, "underflow", where));
                counts.push_back(Unsigned(h, "overflow", where));
                std::optional<Moments> inRange;
                // "inrange" is optional. When absent, Restore receives an empty optional.
                if (auto r = h.find("inrange"); r != h.end()) inRange = ReadMoments(*r, where);
                auto hist = Histogram1D::Restore(name.get<std::string>(), std::move(axis), std::move(counts),
                                                 Unsigned(h, "nan", where),
                                                 ReadMoments(Field(h, "stats", where), where), automatic, why,
                                                 inRange, std::move(narrowedFrom));
                // Restore returns nothing and puts its reason into `why` when the parts are
                // inconsistent.
                if (!hist) Fail(where, why);
                hist->title = Text(h, "title");
                hist->xTitle = xTitle;
                hist->scale = ReadScale(h);
                auto integers = h.find("integers");
                hist->integers = integers != h.end() && integers->is_boolean() && integers->get<bool>();
                hist->group = Text(h, "group");
                // Weights are restored onto the finished histogram, so they are checked against
                // its binning.
                if (auto w = h.find("weight"); w != h.end()) ReadWeights(*w, *hist, where);
                out.h1.push_back(std::move(*hist));
            } else if (kind == "2d") {
                std::string xTitle, yTitle;
                bool autoX = false, autoY = false;
                std::optional<Axis> narrowedX, narrowedY;
                // The " x" and " y" suffixes identify the axis in any error message.
                Axis x = ReadAxis(Field(h, "x", where), where + " x", xTitle, autoX, narrowedX);
                Axis y = ReadAxis(Field(h, "y", where), where + " y", yTitle, autoY, narrowedY);
                std::vector<uint64_t> cells = ReadCounts(doc, h, index, "cells", where);
                auto hist = Histogram2D::Restore(name.get<std::string>(), std::move(x), std::move(y),
                                                 std::move(cells), Unsigned(h, "nan", where),
                                                 Unsigned(h, "unpaired", where),
                                                 ReadMoments(Field(h, "xstats", where), where),
                                                 ReadMoments(Field(h, "ystats", where), where), autoX, autoY,
                                                 why, std::move(narrowedX), std::move(narrowedY));
                if (!hist) Fail(where, why);
                hist->scale = ReadScale(h);
                hist->title = Text(h, "title");
                hist->xTitle = xTitle;
                hist->yTitle = yTitle;
                out.h2.push_back(std::move(*hist));
            } else {
                // One histogram of unknown kind rejects the whole file.
                Fail(where, "\"kind\" must be \"1d\" or \"2d\"");
            }
        }
    } catch (const ReadError& e) {
        error = e.text;
        return false;
    } catch (const json::exception& e) {
        error = name + ": " + e.what();
        return false;
    }
    return true;
}

} // namespace pfhisto
