/*
 * Histograms the numeric properties of incoming FlowEvents and writes them, with pictures and a
 * gallery page, when the run stops or the node is destroyed. Parameters arrive through input
 * handlers; any handler that changes what is read clears `layouts_`, so the next event rebuilds
 * its Layout. `fill` finds or builds the Layout cached for the event's address, which resolves
 * property paths to tracks once, then fills one-dimensional, pair, per-channel, weighted and rate
 * histograms from those tracks. `Prepare` turns the filled state into a `pfhisto::Collection`,
 * with frozen and narrowed copies held in a `Prepared`, for both the live `Snapshot` and the final
 * `Write`. `Reset` forgets the histograms but keeps the parameters, for a second run of the same
 * graph.
 */
#include "Histogrammer.h"

#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/histo/HistoWriter.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>

using pfhisto::Axis;
using pfhisto::Histogram1D;
using pfhisto::Histogram2D;

namespace {

/// Nested flow events deeper than this are not followed (guards against cycles).
constexpr size_t kMaxDepth = 8;

// Whether the property type can be read as numbers; all histogram filling is gated on this.
bool IsNumeric(int type) {
    return pf::TypeCan(type, pf::kNumeric);
}

/// True for the types whose values are whole numbers.
bool HoldsIntegers(int type) {
    // Set inside the visitor; stays false only when the visitor is not called for `type`.
    bool integers = false;
    pf::VisitType(type, [&](const auto& e) {
        using T = typename std::decay_t<decltype(e)>::type;
        // For a vector type the element type decides, so a vector of ints counts as whole numbers
        // just like a scalar int; Make1D copies the result into `Histogram1D::integers`.
        if constexpr (pf::kIsVector<T>)
            integers = std::is_integral_v<typename T::value_type>;
        else
            integers = std::is_integral_v<T>;
    });
    return integers;
}

bool ParseDouble(const std::string& s, double& v) {
    // std::from_chars takes no leading blanks or '+', so " 1" and "+1" fail as well.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be consumed: "12abc" parses 12 but is refused because `r.ptr` stops
    // short, and an empty string fails on the error code.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

// The base gets a placeholder name that SetName replaces at once, so messages printed below
// already carry the real name.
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
    inputs.emplace_back("perChannel", pf::handler<&Histogrammer::setPerChannel>(), pf::kString,
                        "One histogram per channel, shown as one group: VALUE by KEY or VALUE by KEY1 KEY2 "
                        "(ADCValue by ADCModule ADCChannel); once per group");
    inputs.emplace_back("weighted", pf::handler<&Histogrammer::setWeighted>(), pf::kString,
                        "A weighted histogram X W: each entry of X counts with the weight W");
    inputs.emplace_back("rate", pf::handler<&Histogrammer::setRate>(), pf::kString,
                        "PROPERTY [SECONDS]: its values summed against the event time, drawn per second, "
                        "with the run total");
    inputs.emplace_back("time", pf::handler<&Histogrammer::setTime>(), pf::kString,
                        "The property holding the event time in seconds, for the rates (default EventTime)");
    // Declares the default folder; setFolder declares again whenever the folder changes.
    DeclareOutput(folder_.string());
    std::cout << GetName() << " instantiated" << std::endl;
}

Histogrammer::~Histogrammer() {
    // Only a run that filled something and did not reach Stop() writes here; merely creating the
    // node (plugins, describe) leaves no folder behind.
    if (dirty_) {
        // An exception leaving a destructor would end the program, so write failures are only
        // printed here.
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
    // Existing histograms stay in `h1_`; only the cached layouts are dropped, so the next event
    // builds tracks for the new selection.
    selected_ = *names;
    layouts_.clear();
}

void Histogrammer::setPairs(std::vector<std::string>* pairs) {
    pairs_.clear();
    for (const std::string& p : *pairs) {
        // Exactly one colon with text on both sides: "ADCChannel:ADCValue" gives ("ADCChannel",
        // "ADCValue"), while ":Y", "X:" and "A:B:C" are refused.
        size_t colon = p.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == p.size() ||
            p.find(':', colon + 1) != std::string::npos) {
            std::cout << GetName() << ": pair \"" << p << "\" ignored; write it as X:Y" << std::endl;
            RefuseInput("pair \"" + p + "\": write it as X:Y");
            // A refused pair is skipped; the other pairs of the same list are still kept.
            continue;
        }
        // pairs_ is rebuilt from scratch on each call, so a new list replaces the old one instead
        // of adding to it.
        pairs_.emplace_back(p.substr(0, colon), p.substr(colon + 1));
    }
    layouts_.clear();
}

void Histogrammer::setFolder(std::string* folder) {
    // An empty text restores the default folder rather than writing into the current directory.
    folder_ = folder->empty() ? "histograms" : *folder;
    DeclareOutput(folder_.string());
}

void Histogrammer::setTitle(std::string* title) {
    title_ = *title;
}

void Histogrammer::setBinning(std::string* text) {
    // Each refusal prints the reason and reports it to the host; the parameters already set stay
    // as they were.
    auto bad = [&](const std::string& why) {
        std::cout << GetName() << ": binning \"" << *text << "\" ignored: " << why << std::endl;
        RefuseInput("binning \"" + *text + "\": " + why);
    };
    // Words, and one "quoted title" that may hold blanks.
    std::vector<std::string> w;
    std::optional<std::string> title;
    // Splits into blank-separated words; a quote also ends a word, so `NAME"Title"` yields the
    // word NAME and the title Title.
    for (size_t i = 0; i < text->size();) {
        const char c = (*text)[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            const size_t end = text->find('"', i + 1);
            if (end == std::string::npos) return bad("the title has no closing \"");
            // A second quoted title is refused even when the two would agree.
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
    // An empty or blank text forgets every binning and look, for all properties at once.
    if (w.empty() && !title) {
        binnings_.clear();
        looks_.clear();
        return;
    }
    if (w.empty()) return bad("the property's name must come first");
    const std::string& name = w[0];
    // The scale words come last.
    std::optional<pfhisto::Scale> scale;
    // Scale words are peeled off the end only while the name remains, so a property literally
    // named "log" can still be given alone. Example: `E 0 10 5 log` leaves {E, 0, 10, 5} and sets
    // Log.
    while (w.size() > 1 && (w.back() == "log" || w.back() == "lin")) {
        if (scale) return bad("give log or lin once");
        scale = w.back() == "log" ? pfhisto::Scale::Log : pfhisto::Scale::Linear;
        w.pop_back();
    }
    std::optional<Axis> axis;
    // Example: `T edges 0 1 5 20` gives the four edges 0, 1, 5, 20 and so three bins of unequal
    // width.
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
        // BINS arrives as a double, so 2.5, 0 and huge values are refused here; the bound of 1e12
        // keeps the int64_t cast in range.
        if (bins != std::floor(bins) || bins < 1 || bins > 1e12)
            return bad("the number of bins must be a positive integer");
        axis = Axis::Uniform(lo, hi, static_cast<int64_t>(bins));
        if (!axis) return bad("MIN and MAX must be finite with MIN < MAX");
    } else if (!scale && !title) {
        return bad(
            "write NAME MIN MAX BINS or NAME edges E0 E1 ..., then log or lin and a \"TITLE\" if wanted");
    }
    // For a pair the axes belong to X and Y, so only the scale is kept under the "X:Y" key (Make2D
    // reads it there).
    if (name.find(':') != std::string::npos && (axis || title))
        return bad("a pair X:Y takes only log or lin; give binnings and titles to X and Y");
    // Make1D and Make2D read `binnings_` only when a histogram is first created, so a histogram
    // that already exists keeps its axis until Reset empties `h1_` and `h2_`.
    if (h1_.count(name) || h2_.count(name))
        std::cout
            << GetName() << ": binning of " << name
            << " is kept for the histograms already filled; it applies after Reset(), between two runs of "
               "one graph"
            << std::endl;
    // Without an axis in the text an earlier binning of the name stays in force.
    if (axis) binnings_[name] = *axis;
    // Looks merge: a later `NAME log` keeps a title set by an earlier line for the same name, and
    // a later title keeps its scale.
    Look& look = looks_[name];
    if (scale) look.scale = scale;
    if (title) look.title = title;
}

void Histogrammer::setAutoSamples(int* n) {
    // Zero or a negative count is refused and the previous sample count kept.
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

template <class Spec> std::optional<Spec> Histogrammer::TakeSpec(const char* input, const std::string& text) {
    Spec spec;
    // Spec::Parse reports success with an empty reason; any other text is the reason for refusing
    // it.
    const std::string why = Spec::Parse(text, spec);
    if (why.empty()) return spec;
    std::cout << GetName() << ": " << input << " \"" << text << "\" ignored: " << why << std::endl;
    RefuseInput(std::string(input) + " \"" + text + "\": " + why);
    return std::nullopt;
}

void Histogrammer::setPerChannel(std::string* text) {
    // Clearing the layouts first matters: SpectraTrack holds an index into `spectra_`, which may
    // now shrink or grow.
    layouts_.clear();
    // A text of only blanks and tabs forgets every group; any other text adds one group, so groups
    // accumulate one call at a time.
    if (text->find_first_not_of(" \t") == std::string::npos) return spectra_.clear();
    if (auto spec = TakeSpec<histo::ChannelSpec>("perChannel", *text))
        spectra_.emplace_back(std::move(*spec));
}

void Histogrammer::setWeighted(std::string* text) {
    layouts_.clear();
    std::istringstream in(*text);
    std::vector<std::string> w;
    // Splits on any whitespace, so "X W" and "X   W" are the same.
    for (std::string s; in >> s;) w.push_back(s);
    if (w.empty()) {
        weighted_.clear();
        return;
    }
    // Exactly two words, the property and its weight; one or three words are refused.
    if (w.size() != 2) {
        std::cout << GetName() << ": weighted \"" << *text << "\" ignored: write X W" << std::endl;
        return RefuseInput("weighted \"" + *text + "\": write X W (the property and its weight)");
    }
    // Each call adds a weighted histogram; only an empty text removes them.
    weighted_.emplace_back(w[0], w[1]);
}

void Histogrammer::setRate(std::string* text) {
    layouts_.clear();
    if (text->find_first_not_of(" \t") == std::string::npos) {
        // rateSpecs_ and rateSeries_ are parallel vectors (index i of one belongs to index i of
        // the other), so they are always cleared and grown together.
        rateSpecs_.clear();
        rateSeries_.clear();
        return;
    }
    if (auto spec = TakeSpec<histo::RateSpec>("rate", *text)) {
        rateSpecs_.push_back(*spec);
        rateSeries_.emplace_back();
    }
}

void Histogrammer::setTime(std::string* name) {
    layouts_.clear();
    // An empty name restores EventTime.
    timeName_ = name->empty() ? "EventTime" : *name;
}

// ---- layout ----

void Histogrammer::Collect(Layout& layout, FlowEvent* event, const std::string& prefix,
                           std::vector<const FlowEvent*>& outer) {
    // `outer` is the chain of events being walked, used to stop at cycles; it is popped on the way
    // out so siblings see the right chain.
    outer.push_back(event);
    for (auto& [name, p] : event->properties) {
        std::string path = prefix + name;
        const bool isEvent = p.type == pf::kFlowEvent;
        // Every entry is recorded in walk order, nested events included, so Matches can replay the
        // same walk later and compare entry by entry.
        layout.seen.push_back({&p, name, isEvent ? p.data : nullptr, isEvent});
        if (isEvent) {
            auto* nested = static_cast<FlowEvent*>(p.data);
            // An event that contains itself (directly or further out) is not followed again.
            bool cycle = std::find(outer.begin(), outer.end(), nested) != outer.end();
            // A null nested event, a cycle or the depth limit still leaves its Seen entry but is
            // not descended into; MatchesFrom applies the same three tests so both walks stay in
            // step.
            if (nested && !cycle && outer.size() < kMaxDepth) Collect(layout, nested, path + "/", outer);
            continue;
        }
        // Only non-event properties become histogram candidates, under paths such as
        // "outer/inner".
        layout.props.emplace_back(std::move(path), &p);
    }
    outer.pop_back();
}

bool Histogrammer::MatchesFrom(const Layout& layout, const FlowEvent* event, size_t& next) {
    // Entries are compared in the order Collect recorded them, so `next` indexes `layout.seen` in
    // step with the walk.
    walk_.push_back(event);
    for (const auto& [name, p] : event->properties) {
        // The event has more entries than when the layout was built.
        if (next >= layout.seen.size()) return false;
        const Seen& s = layout.seen[next++];
        const bool isEvent = p.type == pf::kFlowEvent;
        // The entry's address and name: an entry erased and another made in its place differ in
        // one of them (a freed entry is never read, only its address compared).
        if (s.prop != &p || s.isEvent != isEvent || s.name != name) return false;
        if (!isEvent) continue;
        if (s.nested != p.data) return false;
        const auto* nested = static_cast<const FlowEvent*>(p.data);
        bool cycle = std::find(walk_.begin(), walk_.end(), nested) != walk_.end();
        // An early false return leaves `walk_` unbalanced; Matches clears it before every walk, so
        // that does no harm.
        if (nested && !cycle && walk_.size() < kMaxDepth && !MatchesFrom(layout, nested, next)) return false;
    }
    walk_.pop_back();
    return true;
}

bool Histogrammer::Matches(const Layout& layout, const FlowEvent* event) {
    walk_.clear();
    size_t next = 0;
    // `built` is false for a Layout just made by `layouts_[event]`, so a first sight always
    // builds; the final count check catches an event that lost trailing entries.
    return layout.built && MatchesFrom(layout, event, next) && next == layout.seen.size();
}

void Histogrammer::Build(Layout& layout, FlowEvent* event) {
    // Starts from an empty Layout so tracks from an older build, with pointers into entries that
    // may be gone, are dropped.
    layout = Layout{};
    layout.built = true;
    std::vector<const FlowEvent*> outer;
    Collect(layout, event, "", outer);
    // Linear search by full path; a name that is not found simply gives no track, and Write
    // reports it at the end.
    auto find = [&](const std::string& path) -> FlowProperty* {
        for (auto& [n, p] : layout.props)
            if (n == path) return p;
        return nullptr;
    };
    if (selected_.empty()) {
        // Everything may become numeric later (placeholders get their type on first use).
        for (auto& [n, p] : layout.props) layout.t1.push_back({p, n});
    } else {
        for (const std::string& s : selected_)
            if (FlowProperty* p = find(s)) layout.t1.push_back({p, s});
    }
    for (auto& [x, y] : pairs_) {
        FlowProperty* px = find(x);
        FlowProperty* py = find(y);
        // A pair gets a track only when both sides exist in this event.
        if (px && py) layout.t2.push_back({px, py, x + ":" + y});
    }
    for (size_t i = 0; i < spectra_.size(); ++i) {
        SpectraTrack t{i, find(spectra_[i].spec().value), {}};
        for (const std::string& k : spectra_[i].spec().keys) t.keys.push_back(find(k));
        // A group is read only when its value and every one of its keys were found.
        if (t.value && std::find(t.keys.begin(), t.keys.end(), nullptr) == t.keys.end())
            layout.spectra.push_back(std::move(t));
    }
    for (auto& [x, w] : weighted_) {
        FlowProperty* px = find(x);
        FlowProperty* pw = find(w);
        if (px && pw) layout.weighted.push_back({px, pw, x + " weighted by " + w, x});
    }
    FlowProperty* time = find(timeName_);
    for (size_t i = 0; i < rateSpecs_.size(); ++i)
        if (FlowProperty* p = find(rateSpecs_[i].weight); p && time) layout.rates.push_back({i, p, time});
}

Histogrammer::Layout& Histogrammer::LayoutOf(FlowEvent* event) {
    // Layouts are cached per event address, so events reused from call to call are rebuilt only
    // when their entries change.
    Layout& l = layouts_[event];
    if (!Matches(l, event)) Build(l, event);
    return l;
}

// ---- filling ----

void Histogrammer::fill(FlowEvent* event) {
    if (!event) return;
    Layout& layout = LayoutOf(event);
    // A definition-pass event builds the layout but fills nothing and does not mark the node
    // dirty.
    if (event->definitionPass) return;
    // `dirty_` makes Stop or the destructor write; `changed_` makes the next Snapshot return a
    // text.
    dirty_ = true;
    changed_ = true;
    for (Track1D& t : layout.t1) Fill(t);
    for (Track2D& t : layout.t2) Fill(t);
    for (SpectraTrack& t : layout.spectra) Fill(t);
    for (WeightTrack& t : layout.weighted) Fill(t);
    for (RateTrack& t : layout.rates) Fill(t);
}

void Histogrammer::NoteType(const std::string& name, int type) {
    // Pointer properties are never reported, and each other name at most once per run (Reset
    // empties `noted_`).
    if (type == pf::kPointer || !noted_.insert(name).second) return;
    std::cout << GetName() << ": property " << name << " is of type " << pf::TypeName(type)
              << ", not histogrammed" << std::endl;
}

void Histogrammer::Fill(Track1D& t) {
    const FlowProperty& p = *t.prop;
    // A property with no data yet is skipped without a message.
    if (!p.data) return;
    if (!IsNumeric(p.type)) {
        // Only a property asked for by name deserves a message; by default non-numbers are skipped.
        if (!selected_.empty() && p.type != pf::kFlowEvent) NoteType(t.name, p.type);
        return;
    }
    // The histogram is made on the first numeric fill, so a property that is non-numeric for a
    // while still gets its histogram once it holds numbers.
    if (!t.hist) t.hist = Make1D(t.name, p);
    Histogram1D& h = *t.hist;
    // Each number of a scalar or a vector property is one entry.
    pf::ForEachNumber(p.type, p.data, [&h](double v) { h.Fill(v); });
}

void Histogrammer::Fill(Track2D& t) {
    const FlowProperty& px = *t.x;
    const FlowProperty& py = *t.y;
    if (!px.data || !py.data) return;
    if (!IsNumeric(px.type) || !IsNumeric(py.type)) {
        // The pair name is split at its colon so the message names only the side that is not
        // numeric.
        if (!IsNumeric(px.type)) NoteType(t.name.substr(0, t.name.find(':')), px.type);
        if (!IsNumeric(py.type)) NoteType(t.name.substr(t.name.find(':') + 1), py.type);
        return;
    }
    if (!t.hist) t.hist = Make2D(t.name, px, py);
    Histogram2D& h = *t.hist;
    // A scalar pairs with every element of the other side; two vectors pair element by element.
    size_t unpaired = 0;
    const size_t n = rows_.Read({&px, &py}, unpaired);
    for (size_t i = 0; i < n; ++i) h.Fill(rows_.at(0, i), rows_.at(1, i));
    if (unpaired) {
        // The values without a partner are kept as a count on the histogram, and the length
        // mismatch is printed once per pair through `unequal_`.
        h.AddUnpaired(unpaired);
        if (unequal_.insert(t.name).second)
            std::cout << GetName() << ": " << t.name << ": the two properties have different lengths ("
                      << rows_.length(0) << " and " << rows_.length(1)
                      << "); values without a partner are counted as unpaired" << std::endl;
    }
}

bool Histogrammer::Numeric(const std::vector<std::pair<std::string, const FlowProperty*>>& props) {
    bool all = true;
    for (const auto& [name, p] : props) {
        // Missing data makes the track skip this event without any message, unlike a wrong type.
        if (!p->data) return false;
        // The loop goes on after a non-numeric property so every offending name is noted, not just
        // the first.
        if (IsNumeric(p->type)) continue;
        NoteType(name, p->type);
        all = false;
    }
    return all;
}

void Histogrammer::NoteUnequal(const std::string& what, size_t unpaired) {
    if (!unpaired || !unequal_.insert(what).second) return;
    std::cout << GetName() << ": " << what
              << ": the properties have different lengths; values without a partner are not histogrammed"
              << std::endl;
}

void Histogrammer::Fill(SpectraTrack& t) {
    histo::ChannelSpectra& s = spectra_[t.spec];
    std::vector<std::pair<std::string, const FlowProperty*>> props{{s.spec().value, t.value}};
    for (size_t i = 0; i < t.keys.size(); ++i) props.emplace_back(s.spec().keys[i], t.keys[i]);
    if (!Numeric(props)) return;
    // The spectra's unpaired counter is cumulative, so its growth over this one fill is what
    // NoteUnequal is given.
    const uint64_t before = s.unpaired();
    s.Fill(*t.value, t.keys,
           [this, &t, &s](const std::string& name) { return Make1D(name, *t.value, s.spec().value); });
    NoteUnequal(s.spec().group(), s.unpaired() - before);
}

void Histogrammer::Fill(WeightTrack& t) {
    if (!Numeric({{t.xName, t.x}, {t.name, t.w}})) return;
    if (!t.hist) {
        // Binned and titled as X itself, so a binning line for X also shapes "X weighted by W".
        t.hist = Make1D(t.name, *t.x, t.xName);
        // The text after the last blank of "X weighted by W" is W (W is one word, as setWeighted
        // splits on blanks); weights are enabled only once, when the histogram is made.
        if (!t.hist->weighted()) t.hist->EnableWeights(t.name.substr(t.name.rfind(' ') + 1));
    }
    size_t unpaired = 0;
    const size_t n = rows_.Read({t.x, t.w}, unpaired);
    for (size_t i = 0; i < n; ++i) t.hist->FillWeighted(rows_.at(0, i), rows_.at(1, i));
    NoteUnequal(t.name, unpaired);
}

void Histogrammer::Fill(RateTrack& t) {
    const histo::RateSpec& spec = rateSpecs_[t.spec];
    if (!Numeric({{timeName_, t.time}, {spec.weight, t.value}})) return;
    size_t unpaired = 0;
    const size_t n = rows_.Read({t.time, t.value}, unpaired);
    // Each time value is paired with the value at the same position; the series sums them per
    // second.
    for (size_t i = 0; i < n; ++i) rateSeries_[t.spec].Add(rows_.at(0, i), rows_.at(1, i));
    NoteUnequal(spec.name(), unpaired);
}

std::optional<Axis> Histogrammer::AxisFor(const std::string& name, const FlowProperty& p) const {
    // A binning line for the name wins over the property's own binning.
    if (auto it = binnings_.find(name); it != binnings_.end()) return it->second;
    const FlowBinning& b = p.binning;
    // An unusable property binning means the histogram chooses its own, from the first
    // `auto_.samples` values.
    if (!b.usable()) return std::nullopt;
    return b.edges.empty() ? Axis::Uniform(b.min, b.max, b.bins) : Axis::Edges(b.edges);
}

Histogram1D* Histogrammer::Make1D(const std::string& name, const FlowProperty& p,
                                  const std::string& axisName) {
    // Created once per name; later calls return the existing histogram whatever property they
    // pass.
    auto& slot = h1_[name];
    if (!slot) {
        // Binned, titled and drawn as the property `axisName` (by default itself).
        const std::string& of = axisName.empty() ? name : axisName;
        auto axis = AxisFor(of, p);
        slot = axis ? std::make_unique<Histogram1D>(name, *axis) : std::make_unique<Histogram1D>(name, auto_);
        // Only axes taken from the property itself are listed, since Prepare may narrow those but
        // never an axis given by a binning line.
        if (axis && !binnings_.count(of)) ownAxes_.insert(name);
        // The host's label of the property is the default axis title; a title from a binning line
        // overrides it just below.
        slot->xTitle = p.hostLabel.empty() ? of : p.hostLabel;
        slot->integers = HoldsIntegers(p.type);
        if (auto it = looks_.find(of); it != looks_.end()) {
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
        // Either axis may be empty, in which case that axis is chosen automatically from the
        // samples.
        slot = std::make_unique<Histogram2D>(name, xAxis, yAxis, auto_);
        // The pair's own-axis entries get an "x" or "y" appended, e.g. "ADCChannel:ADCValuex" for
        // the X side.
        if (xAxis && !binnings_.count(xn)) ownAxes_.insert(name + "x");
        if (yAxis && !binnings_.count(yn)) ownAxes_.insert(name + "y");
        slot->xTitle = x.hostLabel.empty() ? xn : x.hostLabel;
        slot->yTitle = y.hostLabel.empty() ? yn : y.hostLabel;
        auto titled = [this](const std::string& n, std::string& title) {
            if (auto it = looks_.find(n); it != looks_.end() && it->second.title) title = *it->second.title;
        };
        titled(xn, slot->xTitle);
        titled(yn, slot->yTitle);
        // The scale of a pair comes from a binning line on the full "X:Y" name, as setBinning
        // allows; the titles come from X and Y.
        if (auto it = looks_.find(name); it != looks_.end() && it->second.scale)
            slot->scale = *it->second.scale;
    }
    return slot.get();
}

// ---- life cycle and output ----

void Histogrammer::Init() {
    // The host can ask for Snapshot at any time while the graph runs.
    OfferLiveView([this] { return Snapshot(); });
}

void Histogrammer::Reset() {
    // The specs of groups and rates stay; only what they collected is forgotten.
    for (histo::ChannelSpectra& s : spectra_) s.Forget();
    for (histo::RateSeries& r : rateSeries_) r.Clear();
    h1_.clear();
    h2_.clear();
    ownAxes_.clear();
    toldNarrowed_.clear();
    // Tracks hold raw pointers into `h1_` and `h2_`, which were just emptied, so every layout must
    // be rebuilt before the next fill.
    layouts_.clear();
    noted_.clear();
    unequal_.clear();
    written_ = false;
    dirty_ = false;
}

void Histogrammer::Stop() {
    // The base class stops first; the histograms are then written once.
    PFBase::Stop();
    if (dirty_) {
        Write();
    } else if (!written_) {
        // A run that histogrammed nothing (a missing input, say) leaves earlier histograms alone.
        std::error_code ec;
        const std::filesystem::path folder = OutputPath(folder_.string());
        if (std::filesystem::exists(folder / pfhisto::kJsonFile, ec)) {
            std::cout << GetName() << ": no events; the histograms in " << folder.string()
                      << " are left as they were" << std::endl;
            // Whoever reads the folder finds an earlier run's histograms, not this run's.
            ReportWarning("no events were histogrammed; the histograms in " + folder.string() +
                          " are an earlier run's, left as they were");
            // Marks the run as handled, so a second Stop neither warns again nor overwrites the
            // folder.
            written_ = true;
        } else {
            // With no earlier histograms in the folder an empty collection is written, so the
            // folder and its page always exist after Stop.
            Write();
        }
    }
}

void Histogrammer::Describe(pfhisto::Collection& c) {
    const pf::RunInfo run = CurrentRun();
    // The runs read, unless the graph gives its own title, in which "{run}" stands for them.
    const std::string label = pf::RunLabel(run.inputs);
    std::string prefix = title_.empty() ? label : title_;
    // The search resumes after the inserted label, so a label that itself contains "{run}" is not
    // expanded again. Example: "Cosmics {run}" with label L becomes "Cosmics L"; 5 is the length
    // of "{run}".
    for (size_t at = 0; (at = prefix.find("{run}", at)) != std::string::npos; at += label.size())
        prefix.replace(at, 5, label);
    // With neither title nor label the page is titled after the node's name.
    c.title = prefix.empty() ? "Histograms of " + GetName() : prefix;
    c.prefix = prefix;
    auto title = [&prefix](const std::string& caption) {
        return prefix.empty() ? caption : prefix + " " + caption;
    };
    for (auto& [name, h] : h1_) h->title = title(name);
    for (auto& [name, h] : h2_) {
        const size_t colon = name.find(':');
        // A pair "X:Y" is titled "Y vs X".
        h->title = title(name.substr(colon + 1) + " vs " + name.substr(0, colon));
    }
    for (const pf::RunInput& in : run.inputs)
        c.sources.push_back(in.name + (in.run >= 0 ? " (run " + std::to_string(in.run) + ")" : ""));
    if (!run.incomplete.empty())
        c.warning = "This run " + run.incomplete + ": the histograms may hold only part of it.";
}

void Histogrammer::MakeRates(bool final) {
    std::int64_t origin = 0, last = 0;
    bool any = false;
    for (const histo::RateSeries& r : rateSeries_) {
        if (r.empty()) continue;
        // All rate histograms share one origin, the earliest first time of any series, and one
        // end, so they line up on the same time axis.
        origin = any ? std::min(origin, r.first()) : r.first();
        last = any ? std::max(last, r.last()) : r.last();
        any = true;
    }
    if (!any) return;
    // Times of the size of Unix times are shown as the time of day the run began.
    std::string xTitle = timeName_ + " (s)";
    if (origin > 100000000) {
        const std::time_t t = static_cast<std::time_t>(origin);
        std::tm utc{};
        char text[32];
        // gmtime_r is the reentrant POSIX form; if conversion or formatting fails the axis keeps
        // its plain seconds title.
        if (gmtime_r(&t, &utc) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc))
            xTitle = std::string("Seconds since ") + text + " UTC";
    }
    for (size_t i = 0; i < rateSpecs_.size(); ++i) {
        if (rateSeries_[i].empty()) continue;
        auto h = rateSeries_[i].Make(rateSpecs_[i], origin, last);
        h->xTitle = xTitle;
        if (final)
            std::cout << GetName() << ": " << h->name() << ": total " << h->totalWeight() << " in "
                      << (last - origin + 1) << " s" << std::endl;
        // Each call replaces the previous rate histogram of that name with one over the time seen
        // so far.
        h1_[rateSpecs_[i].name()] = std::move(h);
    }
}

pfhisto::Collection Histogrammer::Prepare(bool final, Prepared& kept) {
    // The rates as they stand, over the time seen so far.
    MakeRates(final);
    pfhisto::Collection c;
    Describe(c);
    // Up to two copies per histogram (frozen, narrowed); the collection points into them.
    kept.h1.reserve(2 * h1_.size());
    kept.h2.reserve(2 * h2_.size());
    auto narrowed = [&](const std::string& name, const pfhisto::Axis& from, const std::string& shown) {
        // Printed only for the final collection and once per name, so live snapshots stay silent.
        if (!final || !toldNarrowed_.insert(name).second) return;
        std::cerr << GetName() << ": " << name << ": its own binning (" << from.describe()
                  << ") spans far more than its values; shown with " << shown
                  << " (a binning line sets another)" << std::endl;
    };
    for (auto& [name, h] : h1_) {
        if (final) {
            // The final pass freezes the histograms themselves; a snapshot only works on frozen
            // copies, so filling can go on afterwards.
            h->Freeze();
            if (h->grouping() > 1)
                std::cout << GetName() << ": " << name << ": too many bins; " << h->grouping()
                          << " bins of its binning make one bin (" << h->axis().describe() << ")"
                          << std::endl;
        }
        const Histogram1D* shown = h.get();
        if (h->pending()) shown = &kept.h1.emplace_back(h->Frozen());
        // Narrowing is tried only for histograms whose axis is the property's own; the copy is
        // narrowed from what is shown, frozen or not.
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
        // For a pair each axis may be narrowed separately, according to its "x" or "y" entry in
        // `ownAxes_`.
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
    if (!changed_) return nullptr;
    // Cleared before the work, so a fill during it still marks the next snapshot as changed.
    changed_ = false;
    Prepared kept;
    // Sorted first so the stems assigned from the names follow the order in which the histograms
    // are written.
    pfhisto::Collection c = pfhisto::SortedForWriting(Prepare(false, kept));
    std::vector<std::string> names;
    for (auto* h : c.h1) names.push_back(h->name());
    for (auto* h : c.h2) names.push_back(h->name());
    // The text is built before return, while `kept`, which `c` points into, is still alive.
    return std::make_shared<const std::string>(pfhisto::JsonText(c, pfhisto::AssignStems(names)));
}

bool Histogrammer::Write() {
    Prepared kept;
    pfhisto::Collection c = Prepare(true, kept);
    for (const std::string& s : selected_) {
        // A selected name counts as handled when it has a histogram or was already reported as not
        // numeric.
        if (h1_.count(s) || noted_.count(s)) continue;
        std::cout << GetName() << ": property " << s
                  << " was never filled (not in the flow events, or never numeric)" << std::endl;
        ReportWarning("property " + s + " was never filled (not in the flow events, or never numeric)");
    }
    auto neverFilled = [this](const std::string& what) {
        std::cout << GetName() << ": " << what
                  << " was never filled (a property is not in the flow events, or never numeric)"
                  << std::endl;
        ReportWarning(what + " was never filled (a property is not in the flow events, or never numeric)");
    };
    for (const histo::ChannelSpectra& s : spectra_) {
        if (s.members() == 0) neverFilled("perChannel " + s.spec().group());
        // Values dropped for an unusable key or for too many keys are only reported as warnings;
        // the group is still written.
        if (s.unkeyed())
            ReportWarning(s.spec().group() + ": " + std::to_string(s.unkeyed()) +
                          " values had a key that is NaN or not a whole number and were not histogrammed");
        if (s.beyond())
            ReportWarning(s.spec().group() + ": " + std::to_string(s.beyond()) + " values of more than " +
                          std::to_string(histo::ChannelSpectra::kMaxMembers) + " keys were not histogrammed");
    }
    for (auto& [x, w] : weighted_)
        if (!h1_.count(x + " weighted by " + w)) neverFilled("weighted " + x + " " + w);
    for (size_t i = 0; i < rateSpecs_.size(); ++i)
        if (rateSeries_[i].empty())
            neverFilled("rate " + rateSpecs_[i].weight + " (against " + timeName_ + ")");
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
    // Pictures need both this node's setting and the host's wish for them.
    options.pictures = pictures_ && PicturesWanted();
    const std::filesystem::path folder = OutputPath(folder_.string());
    bool ok = pfhisto::WriteFolder(folder, c, error, options);
    // The run counts as written even on failure, so Stop and the destructor do not try again with
    // the same histograms.
    written_ = true;
    dirty_ = false;
    if (!ok) {
        std::cout << GetName() << ": writing the histograms failed:\n" << error << std::endl;
        ReportFailure("writing the histograms to " + folder.string() +
                      " failed: " + error.substr(0, error.find('\n')));
        return false;
    }
    ReportOutput(folder.string());
    // Counts what was written, including the rate histograms and the narrowed or frozen copies in
    // place of their histograms.
    size_t n = c.h1.size() + c.h2.size();
    std::cout << GetName() << ": " << n << (n == 1 ? " histogram" : " histograms") << " written to "
              << (folder / "index.html").string() << std::endl;
    return true;
}

const Histogram1D* Histogrammer::Find1D(const std::string& name) const {
    auto it = h1_.find(name);
    // Null when no histogram of that name has been made yet, e.g. before its first numeric value
    // or after Reset.
    return it == h1_.end() ? nullptr : it->second.get();
}

const Histogram2D* Histogrammer::Find2D(const std::string& name) const {
    auto it = h2_.find(name);
    return it == h2_.end() ? nullptr : it->second.get();
}
