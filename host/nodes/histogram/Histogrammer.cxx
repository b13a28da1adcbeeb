/*
 * A node that histograms the numeric properties of FlowEvents: one histogram per selected property
 * and one two-dimensional histogram per X:Y pair, written to a folder at Stop(). For each event
 * address it caches a Layout: a flattened record of the event's entries, nested events included,
 * plus the tracks to fill. Matches() replays that record against the event, and Build() reruns
 * when entries were added, removed or replaced. Histograms live in h1_ and h2_ by name and are
 * made on their first numeric value. Prepare() assembles the collection used both by Write() and
 * by the live-view Snapshot().
 */
#include "Histogrammer.h"

#include "HistoWriter.h"
#include "ValueTypes.h"
#include "pf_type.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iostream>
#include <sstream>

using pfhisto::Axis;
using pfhisto::Histogram1D;
using pfhisto::Histogram2D;

namespace {

/// Nested flow events deeper than this are not followed (guards against cycles).
constexpr size_t kMaxDepth = 8;

bool IsNumeric(int type) {
    return pf::TypeCan(type, pf::kNumeric);
}

bool IsScalar(int type) {
    return IsNumeric(type) && !pf::IsVectorType(type);
}

/// True for the types whose values are whole numbers.
bool HoldsIntegers(int type) {
    // For a vector type the element type decides: vector<short> gives true and vector<double>
    // false.
    bool integers = false;
    pf::VisitType(type, [&](const auto& e) {
        using T = typename std::decay_t<decltype(e)>::type;
        if constexpr (pf::kIsVector<T>)
            integers = std::is_integral_v<typename T::value_type>;
        else
            integers = std::is_integral_v<T>;
    });
    return integers;
}

bool ParseDouble(const std::string& s, double& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must parse: "1.5x" and "" are refused, and from_chars accepts no leading
    // blank or '+'.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

// The base gets a placeholder name that SetName replaces straight away.
Histogrammer::Histogrammer(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description =
        "Histogram the numeric properties of FlowEvents; write numbers, pictures and a gallery at Stop()";
    inputs.emplace_back("fevent", pf::handler<&Histogrammer::fill>(), pf::kFlowEvent,
                        "FlowEvent whose properties are histogrammed");
    inputs.emplace_back("properties", pf::handler<&Histogrammer::setProperties>(), pf::kVectorString,
                        "Properties to histogram (names, or outer/inner paths); empty: every numeric one");
    inputs.emplace_back(
        "pairs", pf::handler<&Histogrammer::setPairs>(), pf::kVectorString,
        "Two-dimensional histograms X:Y, filled element by element (e.g. ADCChannel:ADCValue)");
    inputs.emplace_back("folder", pf::handler<&Histogrammer::setFolder>(), pf::kString,
                        "Output folder (default: histograms)");
    inputs.emplace_back(
        "title", pf::handler<&Histogrammer::setTitle>(), pf::kString,
        "Text put before every picture title and on the gallery page (default: the runs read, "
        "for which {run} stands in a text given here)");
    inputs.emplace_back(
        "binning", pf::handler<&Histogrammer::setBinning>(), pf::kString,
        "Binning of one property, replacing its own: NAME MIN MAX BINS or NAME edges E0 E1 ...");
    inputs.emplace_back("autoSamples", pf::handler<&Histogrammer::setAutoSamples>(), pf::kInt,
                        "Values collected before an automatic binning is chosen (default 1000)");
    inputs.emplace_back("pictures", pf::handler<&Histogrammer::setPictures>(), pf::kBool,
                        "Draw PNG pictures (default true)");
    // Declares the folder held in folder_ as an output; setFolder declares it again whenever it
    // changes.
    DeclareOutput(folder_.string());
    std::cout << GetName() << " instantiated" << std::endl;
}

Histogrammer::~Histogrammer() {
    // Only a run that filled something and did not reach Stop() writes here; merely creating the
    // node (plugins, describe) leaves no folder behind.
    if (dirty_) {
        try {
            Write();
        } catch (const std::exception& e) {
            std::cout << GetName() << ": writing the histograms failed: " << e.what() << std::endl;
        }
    }
    std::cout << GetName() << " deleted" << std::endl;
}

// ---- parameters ----

void Histogrammer::setProperties(std::vector<std::string>* names) {
    // Clearing the layouts makes every event rebuild its tracks with the new selection on its next
    // fill; histograms already made are kept.
    selected_ = *names;
    layouts_.clear();
}

void Histogrammer::setPairs(std::vector<std::string>* pairs) {
    pairs_.clear();
    for (const std::string& p : *pairs) {
        // Exactly one colon with text on both sides: "A:B" is taken, while ":B", "A:" and "A:B:C"
        // are refused.
        size_t colon = p.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == p.size() ||
            p.find(':', colon + 1) != std::string::npos) {
            std::cout << GetName() << ": pair \"" << p << "\" ignored; write it as X:Y" << std::endl;
            RefuseInput("pair \"" + p + "\": write it as X:Y");
            continue;
        }
        pairs_.emplace_back(p.substr(0, colon), p.substr(colon + 1));
    }
    layouts_.clear();
}

void Histogrammer::setFolder(std::string* folder) {
    // An empty folder goes back to "histograms".
    folder_ = folder->empty() ? "histograms" : *folder;
    DeclareOutput(folder_.string());
}

void Histogrammer::setTitle(std::string* title) {
    title_ = *title;
}

void Histogrammer::setBinning(std::string* text) {
    auto bad = [&](const std::string& why) {
        std::cout << GetName() << ": binning \"" << *text << "\" ignored: " << why << std::endl;
        RefuseInput("binning \"" + *text + "\": " + why);
    };
    // Words, and one "quoted title" that may hold blanks.
    std::vector<std::string> w;
    std::optional<std::string> title;
    // Splits the text into words and one title. For example, ADC 0 4096 512 log "ADC value" gives
    // the words ADC, 0, 4096, 512 and log, and the title ADC value. A quote also ends the word
    // before it.
    for (size_t i = 0; i < text->size();) {
        const char c = (*text)[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            const size_t end = text->find('"', i + 1);
            if (end == std::string::npos) return bad("the title has no closing \"");
            if (title) return bad("only one \"TITLE\" may be given");
            title = text->substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t end = i;
            while (end < text->size() && !std::isspace(static_cast<unsigned char>((*text)[end])) &&
                   (*text)[end] != '"')
                ++end;
            w.push_back(text->substr(i, end - i));
            i = end;
        }
    }
    // A blank text clears every binning and look given so far.
    if (w.empty() && !title) {
        binnings_.clear();
        looks_.clear();
        return;
    }
    if (w.empty()) return bad("the property's name must come first");
    const std::string& name = w[0];
    // The scale words come last.
    std::optional<pfhisto::Scale> scale;
    // The name itself is never stripped, even when it is "log" or "lin". "X log lin" is refused as
    // two scales.
    while (w.size() > 1 && (w.back() == "log" || w.back() == "lin")) {
        if (scale) return bad("give log or lin once");
        scale = w.back() == "log" ? pfhisto::Scale::Log : pfhisto::Scale::Linear;
        w.pop_back();
    }
    std::optional<Axis> axis;
    if (w.size() >= 2 && w[1] == "edges") {
        std::vector<double> edges;
        for (size_t i = 2; i < w.size(); ++i) {
            double v;
            if (!ParseDouble(w[i], v)) return bad("\"" + w[i] + "\" is not a number");
            edges.push_back(v);
        }
        axis = Axis::Edges(std::move(edges));
        if (!axis) return bad("two or more finite, increasing edges are needed");
    } else if (w.size() > 1) {
        double lo, hi, bins;
        if (w.size() != 4 || !ParseDouble(w[1], lo) || !ParseDouble(w[2], hi) || !ParseDouble(w[3], bins))
            return bad("write NAME MIN MAX BINS or NAME edges E0 E1 ..., then log or lin and a \"TITLE\" if "
                       "wanted");
        // Bins must be a whole number from 1 to 1e12, so "10.5" and "0" are refused before the
        // cast.
        if (bins != std::floor(bins) || bins < 1 || bins > 1e12)
            return bad("the number of bins must be a positive integer");
        axis = Axis::Uniform(lo, hi, static_cast<int64_t>(bins));
        if (!axis) return bad("MIN and MAX must be finite with MIN < MAX");
    } else if (!scale && !title) {
        return bad(
            "write NAME MIN MAX BINS or NAME edges E0 E1 ..., then log or lin and a \"TITLE\" if wanted");
    }
    // A pair name may still carry a scale; Make2D reads it from looks_ under the pair's name.
    if (name.find(':') != std::string::npos && (axis || title))
        return bad("a pair X:Y takes only log or lin; give binnings and titles to X and Y");
    // Existing histograms keep their axis until Reset() drops them and they are made again.
    if (h1_.count(name) || h2_.count(name))
        std::cout << GetName() << ": binning of " << name << " takes effect after Reset()" << std::endl;
    // Looks merge: a later line giving only a title keeps an earlier scale.
    if (axis) binnings_[name] = *axis;
    Look& look = looks_[name];
    if (scale) look.scale = scale;
    if (title) look.title = title;
}

void Histogrammer::setAutoSamples(int* n) {
    if (*n < 1) {
        std::cout << GetName() << ": autoSamples must be at least 1; keeping " << auto_.samples << std::endl;
        RefuseInput("autoSamples must be at least 1, not " + std::to_string(*n));
        return;
    }
    auto_.samples = static_cast<size_t>(*n);
}

void Histogrammer::setPictures(bool* on) {
    pictures_ = *on;
}

// ---- layout ----

void Histogrammer::Collect(Layout& layout, FlowEvent* event, const std::string& prefix,
                           std::vector<const FlowEvent*>& outer) {
    // outer holds the events on the current path so cycles can be found. seen records every entry
    // in walk order, which MatchesFrom replays; props gets only non-event entries, with paths like
    // "hit/energy" for property "energy" inside nested event "hit".
    outer.push_back(event);
    for (auto& [name, p] : event->properties) {
        std::string path = prefix + name;
        const bool isEvent = p.type == pf::kFlowEvent;
        layout.seen.push_back({&p, name, isEvent ? p.data : nullptr, isEvent});
        if (isEvent) {
            auto* nested = static_cast<FlowEvent*>(p.data);
            // An event that contains itself (directly or further out) is not followed again.
            bool cycle = std::find(outer.begin(), outer.end(), nested) != outer.end();
            // A nested event that is null, already on the path, or too deep is recorded in seen
            // but not entered.
            if (nested && !cycle && outer.size() < kMaxDepth) Collect(layout, nested, path + "/", outer);
            continue;
        }
        layout.props.emplace_back(std::move(path), &p);
    }
    outer.pop_back();
}

bool Histogrammer::MatchesFrom(const Layout& layout, const FlowEvent* event, size_t& next) {
    walk_.push_back(event);
    for (const auto& [name, p] : event->properties) {
        // An event with more entries than were recorded fails here; one with fewer entries fails
        // on Matches' final count check.
        if (next >= layout.seen.size()) return false;
        const Seen& s = layout.seen[next++];
        const bool isEvent = p.type == pf::kFlowEvent;
        // The entry's address and name: an entry erased and another made in its place differ in
        // one of them (a freed entry is never read, only its address compared).
        if (s.prop != &p || s.isEvent != isEvent || s.name != name) return false;
        if (!isEvent) continue;
        // A changed nested pointer means a different inner event, so the layout is rebuilt.
        if (s.nested != p.data) return false;
        const auto* nested = static_cast<const FlowEvent*>(p.data);
        bool cycle = std::find(walk_.begin(), walk_.end(), nested) != walk_.end();
        // Uses the same cycle and depth stops as Collect, so both walks consume the same entries.
        // Matches clears walk_ before each walk, so an early return leaves nothing behind.
        if (nested && !cycle && walk_.size() < kMaxDepth && !MatchesFrom(layout, nested, next)) return false;
    }
    walk_.pop_back();
    return true;
}

bool Histogrammer::Matches(const Layout& layout, const FlowEvent* event) {
    walk_.clear();
    size_t next = 0;
    // A layout that LayoutOf has just default-created is not built, so it never matches.
    return layout.built && MatchesFrom(layout, event, next) && next == layout.seen.size();
}

void Histogrammer::Build(Layout& layout, FlowEvent* event) {
    // Only the tracks are replaced; histograms stay in h1_ and h2_ by name.
    layout = Layout{};
    layout.built = true;
    std::vector<const FlowEvent*> outer;
    Collect(layout, event, "", outer);
    auto find = [&](const std::string& path) -> FlowProperty* {
        for (auto& [n, p] : layout.props)
            if (n == path) return p;
        return nullptr;
    };
    if (selected_.empty()) {
        // Everything may become numeric later (placeholders get their type on first use).
        for (auto& [n, p] : layout.props) layout.t1.push_back({p, n});
    } else {
        // Selected names that this event lacks are skipped here; Write reports the ones never
        // filled.
        for (const std::string& s : selected_)
            if (FlowProperty* p = find(s)) layout.t1.push_back({p, s});
    }
    for (auto& [x, y] : pairs_) {
        FlowProperty* px = find(x);
        FlowProperty* py = find(y);
        // A pair is dropped for this layout when either side is missing.
        if (px && py) layout.t2.push_back({px, py, x + ":" + y});
    }
}

Histogrammer::Layout& Histogrammer::LayoutOf(FlowEvent* event) {
    // Layouts are keyed by event address, so each distinct event object keeps its own cached
    // layout.
    Layout& l = layouts_[event];
    if (!Matches(l, event)) Build(l, event);
    return l;
}

// ---- filling ----

void Histogrammer::fill(FlowEvent* event) {
    if (!event) return;
    Layout& layout = LayoutOf(event);
    // Events in a definition pass only build layouts; they fill nothing and leave nothing to
    // write.
    if (event->definitionPass) return;
    dirty_ = true;
    // dirty_ makes Stop() or the destructor write; changed_ lets the next Snapshot produce new
    // text.
    changed_ = true;
    for (Track1D& t : layout.t1) Fill(t);
    for (Track2D& t : layout.t2) Fill(t);
}

void Histogrammer::NoteType(const std::string& name, int type) {
    // Pointer properties stay silent, and each other name is reported once until Reset().
    if (type == pf::kPointer || !noted_.insert(name).second) return;
    std::cout << GetName() << ": property " << name << " is of type " << pf::TypeName(type)
              << ", not histogrammed" << std::endl;
}

void Histogrammer::Fill(Track1D& t) {
    const FlowProperty& p = *t.prop;
    if (!p.data) return;
    if (!IsNumeric(p.type)) {
        // Only a property asked for by name deserves a message; by default non-numbers are skipped.
        if (!selected_.empty() && p.type != pf::kFlowEvent) NoteType(t.name, p.type);
        return;
    }
    // Make1D returns the existing histogram of that name, so a rebuilt layout keeps filling the
    // same histogram.
    if (!t.hist) t.hist = Make1D(t.name, p);
    Histogram1D& h = *t.hist;
    // Each element of a vector fills one entry.
    pf::ForEachNumber(p.type, p.data, [&h](double v) { h.Fill(v); });
}

void Histogrammer::Fill(Track2D& t) {
    const FlowProperty& px = *t.x;
    const FlowProperty& py = *t.y;
    if (!px.data || !py.data) return;
    if (!IsNumeric(px.type) || !IsNumeric(py.type)) {
        if (!IsNumeric(px.type)) NoteType(t.name.substr(0, t.name.find(':')), px.type);
        if (!IsNumeric(py.type)) NoteType(t.name.substr(t.name.find(':') + 1), py.type);
        return;
    }
    if (!t.hist) t.hist = Make2D(t.name, px, py);
    Histogram2D& h = *t.hist;
    xs_.clear();
    ys_.clear();
    pf::ForEachNumber(px.type, px.data, [this](double v) { xs_.push_back(v); });
    pf::ForEachNumber(py.type, py.data, [this](double v) { ys_.push_back(v); });
    // A scalar pairs with every element of the other side; two vectors pair element by element.
    if (IsScalar(px.type) && !IsScalar(py.type)) {
        for (double y : ys_) h.Fill(xs_[0], y);
    } else if (IsScalar(py.type) && !IsScalar(px.type)) {
        for (double x : xs_) h.Fill(x, ys_[0]);
    } else {
        size_t n = std::min(xs_.size(), ys_.size());
        for (size_t i = 0; i < n; ++i) h.Fill(xs_[i], ys_[i]);
        if (xs_.size() != ys_.size()) {
            h.AddUnpaired(std::max(xs_.size(), ys_.size()) - n);
            // The length message appears once per pair until Reset().
            if (unequal_.insert(t.name).second)
                std::cout << GetName() << ": " << t.name << ": the two properties have different lengths ("
                          << xs_.size() << " and " << ys_.size()
                          << "); values without a partner are counted as unpaired" << std::endl;
        }
    }
}

std::optional<Axis> Histogrammer::AxisFor(const std::string& name, const FlowProperty& p) const {
    // The order of precedence: a binning line first, then the property's own usable binning, and
    // otherwise none, which means automatic binning.
    if (auto it = binnings_.find(name); it != binnings_.end()) return it->second;
    const FlowBinning& b = p.binning;
    if (!b.usable()) return std::nullopt;
    return b.edges.empty() ? Axis::Uniform(b.min, b.max, b.bins) : Axis::Edges(b.edges);
}

Histogram1D* Histogrammer::Make1D(const std::string& name, const FlowProperty& p) {
    auto& slot = h1_[name];
    if (!slot) {
        auto axis = AxisFor(name, p);
        // Without an axis the histogram uses auto_, which picks a binning after autoSamples
        // values.
        slot = axis ? std::make_unique<Histogram1D>(name, *axis) : std::make_unique<Histogram1D>(name, auto_);
        // ownAxes_ marks histograms on the property's own binning; only those may be narrowed in
        // Prepare.
        if (axis && !binnings_.count(name)) ownAxes_.insert(name);
        slot->xTitle = p.hostLabel.empty() ? name : p.hostLabel;
        slot->integers = HoldsIntegers(p.type);
        if (auto it = looks_.find(name); it != looks_.end()) {
            if (it->second.title) slot->xTitle = *it->second.title;
            if (it->second.scale) slot->scale = *it->second.scale;
        }
    }
    return slot.get();
}

Histogram2D* Histogrammer::Make2D(const std::string& name, const FlowProperty& x, const FlowProperty& y) {
    auto& slot = h2_[name];
    if (!slot) {
        size_t colon = name.find(':');
        std::string xn = name.substr(0, colon), yn = name.substr(colon + 1);
        auto xAxis = AxisFor(xn, x);
        auto yAxis = AxisFor(yn, y);
        // Each axis may be automatic on its own, when AxisFor returned nothing for it.
        slot = std::make_unique<Histogram2D>(name, xAxis, yAxis, auto_);
        // The "x" and "y" suffixes keep the two axes of one pair apart in ownAxes_.
        if (xAxis && !binnings_.count(xn)) ownAxes_.insert(name + "x");
        if (yAxis && !binnings_.count(yn)) ownAxes_.insert(name + "y");
        slot->xTitle = x.hostLabel.empty() ? xn : x.hostLabel;
        slot->yTitle = y.hostLabel.empty() ? yn : y.hostLabel;
        auto titled = [this](const std::string& n, std::string& title) {
            if (auto it = looks_.find(n); it != looks_.end() && it->second.title) title = *it->second.title;
        };
        titled(xn, slot->xTitle);
        titled(yn, slot->yTitle);
        // The scale comes from a binning line naming the pair itself, such as "X:Y log".
        if (auto it = looks_.find(name); it != looks_.end() && it->second.scale)
            slot->scale = *it->second.scale;
    }
    return slot.get();
}

// ---- life cycle and output ----

void Histogrammer::Init() {
    // The live view calls Snapshot, which returns null when nothing changed since the last call.
    OfferLiveView([this] { return Snapshot(); });
}

void Histogrammer::Reset() {
    // Binnings, looks, the selection and the pairs survive a reset. Clearing written_ makes the
    // next Stop() write even with no events.
    h1_.clear();
    h2_.clear();
    ownAxes_.clear();
    toldNarrowed_.clear();
    layouts_.clear();
    noted_.clear();
    unequal_.clear();
    written_ = false;
    dirty_ = false;
}

void Histogrammer::Stop() {
    PFBase::Stop();
    if (dirty_) {
        // Data was filled, so it is written.
        Write();
    } else if (!written_) {
        // A run that histogrammed nothing (a missing input, say) leaves earlier histograms alone.
        std::error_code ec;
        // An error from exists() counts as no file, so the folder is written.
        if (std::filesystem::exists(folder_ / pfhisto::kJsonFile, ec)) {
            std::cout << GetName() << ": no events; the histograms in " << folder_.string()
                      << " are left as they were" << std::endl;
            // Setting written_ keeps later Stop() calls from repeating the message.
            written_ = true;
        } else {
            Write();
        }
    }
}

void Histogrammer::Describe(pfhisto::Collection& c) {
    const pf::RunInfo run = CurrentRun();
    // The runs read, unless the graph gives its own title, in which "{run}" stands for them.
    const std::string label = pf::RunLabel(run.inputs);
    std::string prefix = title_.empty() ? label : title_;
    // Every "{run}" is replaced. Skipping past the inserted label means a label that itself
    // contains "{run}" is not expanded again.
    for (size_t at = 0; (at = prefix.find("{run}", at)) != std::string::npos; at += label.size())
        prefix.replace(at, 5, label);
    // With no title and no run label, the gallery is titled after the node's name.
    c.title = prefix.empty() ? "Histograms of " + GetName() : prefix;
    c.prefix = prefix;
    auto title = [&prefix](const std::string& caption) {
        return prefix.empty() ? caption : prefix + " " + caption;
    };
    for (auto& [name, h] : h1_) h->title = title(name);
    for (auto& [name, h] : h2_) {
        const size_t colon = name.find(':');
        // A pair ADCChannel:ADCValue gets the caption "ADCValue vs ADCChannel", y before x.
        h->title = title(name.substr(colon + 1) + " vs " + name.substr(0, colon));
    }
    for (const pf::RunInput& in : run.inputs)
        c.sources.push_back(in.name + (in.run >= 0 ? " (run " + std::to_string(in.run) + ")" : ""));
    if (!run.incomplete.empty())
        c.warning = "This run " + run.incomplete + ": the histograms may hold only part of it.";
}

pfhisto::Collection Histogrammer::Prepare(bool final, Prepared& kept) {
    pfhisto::Collection c;
    Describe(c);
    // Up to two copies per histogram (frozen, narrowed); the collection points into them.
    kept.h1.reserve(2 * h1_.size());
    kept.h2.reserve(2 * h2_.size());
    auto narrowed = [&](const std::string& name, const pfhisto::Axis& from, const std::string& shown) {
        // Only the final pass reports narrowing, once per name until Reset().
        if (!final || !toldNarrowed_.insert(name).second) return;
        std::cerr << GetName() << ": " << name << ": its own binning (" << from.describe()
                  << ") spans far more than its values; shown with " << shown
                  << " (a binning line sets another)" << std::endl;
    };
    for (auto& [name, h] : h1_) {
        if (final) {
            // Only the final pass freezes in place. A live snapshot of a pending histogram uses a
            // Frozen() copy and leaves the original as it is.
            h->Freeze();
            if (h->grouping() > 1)
                std::cout << GetName() << ": " << name << ": too many bins; " << h->grouping()
                          << " bins of its binning make one bin (" << h->axis().describe() << ")"
                          << std::endl;
        }
        const Histogram1D* shown = h.get();
        // The room reserved above means emplace_back never reallocates, so earlier pointers into
        // kept stay valid.
        if (h->pending()) shown = &kept.h1.emplace_back(h->Frozen());
        // Narrowing applies only to histograms on the property's own binning.
        if (ownAxes_.count(name))
            if (auto n = shown->Narrowed()) {
                narrowed(name, shown->axis(), n->axis().describe());
                shown = &kept.h1.emplace_back(std::move(*n));
            }
        c.h1.push_back(shown);
    }
    for (auto& [name, h] : h2_) {
        if (final) {
            h->Freeze();
            if (h->groupingX() > 1 || h->groupingY() > 1)
                std::cout << GetName() << ": " << name << ": too many cells; bins grouped by "
                          << h->groupingX() << " in x and " << h->groupingY() << " in y" << std::endl;
        }
        const Histogram2D* shown = h.get();
        if (h->pending()) shown = &kept.h2.emplace_back(h->Frozen());
        // Each axis is narrowed only when it uses the property's own binning.
        if (auto n = shown->Narrowed(ownAxes_.count(name + "x") > 0, ownAxes_.count(name + "y") > 0)) {
            if (n->narrowedFromX()) narrowed(name + " x", shown->xAxis(), n->xAxis().describe());
            if (n->narrowedFromY()) narrowed(name + " y", shown->yAxis(), n->yAxis().describe());
            shown = &kept.h2.emplace_back(std::move(*n));
        }
        c.h2.push_back(shown);
    }
    return c;
}

std::shared_ptr<const std::string> Histogrammer::Snapshot() {
    // Null tells the live view that nothing was filled since the last snapshot.
    if (!changed_) return nullptr;
    changed_ = false;
    Prepared kept;
    pfhisto::Collection c = pfhisto::SortedForWriting(Prepare(false, kept));
    std::vector<std::string> names;
    for (auto* h : c.h1) names.push_back(h->name());
    for (auto* h : c.h2) names.push_back(h->name());
    return std::make_shared<const std::string>(pfhisto::JsonText(c, pfhisto::AssignStems(names)));
}

bool Histogrammer::Write() {
    Prepared kept;
    pfhisto::Collection c = Prepare(true, kept);
    for (const std::string& s : selected_) {
        // Names already reported as non-numeric had their message and get no warning here.
        if (h1_.count(s) || noted_.count(s)) continue;
        std::cout << GetName() << ": property " << s
                  << " was never filled (not in the flow events, or never numeric)" << std::endl;
        ReportWarning("property " + s + " was never filled (not in the flow events, or never numeric)");
    }
    for (auto& [x, y] : pairs_) {
        if (h2_.count(x + ":" + y)) continue;
        std::cout << GetName() << ": pair " << x << ":" << y
                  << " was never filled (a property is not in the flow events, or never numeric)"
                  << std::endl;
        ReportWarning("pair " + x + ":" + y +
                      " was never filled (a property is not in the flow events, or never numeric)");
    }

    std::string error;
    pfhisto::WriteOptions options;
    options.pictures = pictures_;
    bool ok = pfhisto::WriteFolder(folder_, c, error, options);
    // written_ and dirty_ are set even on failure, so neither Stop() nor the destructor retries
    // the write.
    written_ = true;
    dirty_ = false;
    if (!ok) {
        std::cout << GetName() << ": writing the histograms failed:\n" << error << std::endl;
        ReportFailure("writing the histograms to " + folder_.string() +
                      " failed: " + error.substr(0, error.find('\n')));
        return false;
    }
    ReportOutput(folder_.string());
    size_t n = c.h1.size() + c.h2.size();
    std::cout << GetName() << ": " << n << (n == 1 ? " histogram" : " histograms") << " written to "
              << (folder_ / "index.html").string() << std::endl;
    return true;
}

const Histogram1D* Histogrammer::Find1D(const std::string& name) const {
    // Null until the name's first numeric value, and again after Reset().
    auto it = h1_.find(name);
    return it == h1_.end() ? nullptr : it->second.get();
}

const Histogram2D* Histogrammer::Find2D(const std::string& name) const {
    auto it = h2_.find(name);
    return it == h2_.end() ? nullptr : it->second.get();
}
