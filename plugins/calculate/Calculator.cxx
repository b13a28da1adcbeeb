/*
 * Implements the calculate node. Parameter inputs compile lines into `program_`, register tables
 * and gates in `library_`, and set the drop and align lists. Each incoming event address gets a
 * cached Route that holds the event's property layout, the source for each program input, and the
 * outgoing event it reuses. A route is rebuilt when the layout changes. It is only rebound when
 * the single shared program is bound to another route, or when a source's type or data changed.
 * Every parameter change clears all routes, so the next event rebuilds its route.
 */
#include "Calculator.h"

#include "NumberText.h"
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>

#include <algorithm>
#include <iostream>

namespace {

/// Splits "NAME = REST" into a name (letters, digits, _, not starting with a digit) and the rest;
/// false when the text has no such form.
bool SplitDefinition(const std::string& text, std::string& name, std::string& rest, size_t& restStart) {
    // The name is everything before the first '='. For "gain = 2", eq is 5, the name is "gain",
    // the rest is "2" and restStart is 7.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    name = std::string(calc::Trim(std::string_view(text).substr(0, eq)));
    // An empty name, as in "= 5", is refused, and so is one that starts with a digit.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    // restStart is an offset in the untrimmed text, so column numbers built from it count in the
    // whole parameter. When nothing follows the '=', it becomes the text's length and `rest` is
    // empty.
    restStart = text.find_first_not_of(" \t", eq + 1);
    if (restStart == std::string::npos) restStart = text.size();
    rest = std::string(calc::Trim(std::string_view(text).substr(eq + 1)));
    return true;
}

} // namespace

// The output is index 0, the one that calculate and the definition pass send on with SendOutput(0,
// ...).
Calculator::Calculator(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Compute new properties, calibrate, gate and cut: one line per NAME = EXPRESSION";
    inputs.emplace_back("fevent", pf::handler<&Calculator::calculate>(), pf::kFlowEvent,
                        "FlowEvent whose properties the lines read");
    inputs.emplace_back("line", pf::handler<&Calculator::setLine>(), pf::kString,
                        "One line, given once per line: NAME = EXPRESSION, keep = CONDITION (drops the "
                        "elements for which it is false) or keep_event = CONDITION (drops the event); "
                        "empty: forget every line");
    inputs.emplace_back("table", pf::handler<&Calculator::setTable>(), pf::kString,
                        "Calibration table NAME = FILE (CSV: channel,offset,gain[,quadratic], or with a "
                        "header line also module), used as calibrate(NAME, [MODULE,] CHANNEL, VALUE)");
    inputs.emplace_back("gate", pf::handler<&Calculator::setGate>(), pf::kString,
                        "Gate NAME = LO HI (a window), NAME = X1 Y1, X2 Y2, X3 Y3 ... (a polygon) or "
                        "NAME = FILE, used as inside(NAME, X[, Y])");
    inputs.emplace_back("drop", pf::handler<&Calculator::setDrop>(), pf::kVectorString,
                        "Incoming properties not passed on (* for all of them)");
    inputs.emplace_back("align", pf::handler<&Calculator::setAlign>(), pf::kVectorString,
                        "Incoming vectors that keep lines shorten too, though no line reads them");
    outputs.emplace_back("fevent", pf::kFlowEvent,
                         "FlowEvent with the incoming properties (shortened by keep lines) and the results");
    std::cout << GetName() << " instantiated" << std::endl;
}

Calculator::~Calculator() {
    std::cout << GetName() << " deleted" << std::endl;
}

// ---- parameters ----

void Calculator::RefuseParameter(const std::string& input, const std::string& text, const std::string& why,
                                 const std::string& refusal) {
    std::cout << GetName() << ": " << input << " \"" << text << "\" ignored: " << why << std::endl;
    RefuseInput(refusal.empty() ? why : refusal);
}

void Calculator::setLine(std::string* text) {
    // A new line can change the program's inputs and results, so every route must be built again.
    // This happens whether or not Add accepts the line.
    routes_.clear();
    bound_ = nullptr;
    if (calc::Trim(*text).empty()) {
        program_.Clear();
        return;
    }
    const std::string why = program_.Add(*text);
    if (why.empty()) return;
    // The host names the graph's line; "column N: reason" becomes "column N of "LINE": reason".
    const size_t colon = why.find(':');
    RefuseParameter("line", *text, why,
                    why.substr(0, colon) + " of \"" + std::string(calc::Trim(*text)) + "\"" +
                        why.substr(colon));
}

bool Calculator::Definition(const char* input, const std::string& text, const char* form, std::string& name,
                            std::string& value, size_t& at) {
    // A missing '=', a bad name or an empty value, as in "g =", is refused with the expected form.
    if (!SplitDefinition(text, name, value, at) || value.empty()) {
        RefuseParameter(input, text, std::string("write ") + form);
        return false;
    }
    // A name that an earlier line already reads as an incoming property is refused. Tables and
    // gates must therefore be given before the lines that use them.
    const std::vector<std::string> inputs = program_.InputNames();
    if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) return true;
    RefuseParameter(input, text,
                    name + " is read as a property by an earlier line; give " + input +
                        "s before the lines that use them");
    return false;
}

void Calculator::setTable(std::string* text) {
    std::string name, file;
    size_t at = 0;
    if (!Definition("table", *text, "NAME = FILE", name, file, at)) return;
    auto table = std::make_unique<calc::CalibrationTable>();
    std::string error;
    // When loading fails, SetTable is never called, so the library keeps any table it already had
    // under that name.
    if (!table->Load(file, error)) return RefuseParameter("table", *text, error);
    library_.SetTable(name, std::move(table));
}

void Calculator::setGate(std::string* text) {
    std::string name, value;
    size_t at = 0;
    if (!Definition("gate", *text, "NAME = LO HI, NAME = X1 Y1, X2 Y2, X3 Y3 ... or NAME = FILE", name, value,
                    at))
        return;
    auto gate = std::make_unique<calc::Gate>();
    std::string error;
    // Numbers are given in place; anything else names a file.
    const char c = value[0];
    // The first character decides: "-5 5" or "(1 2, ..." is parsed in place, while "cuts/g.txt" is
    // loaded as a file. at + 1 gives Parse the 1-based column where the value starts.
    const bool inPlace = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == '(';
    const bool ok =
        inPlace ? gate->Parse(value, "", error, static_cast<int>(at) + 1) : gate->Load(value, error);
    if (!ok) return RefuseParameter("gate", *text, error);
    library_.SetGate(name, std::move(gate));
}

void Calculator::setDrop(std::vector<std::string>* names) {
    // The list replaces the earlier one. Routes are cleared because Build decides which properties
    // are passed on.
    drop_ = *names;
    routes_.clear();
    bound_ = nullptr;
}

void Calculator::setAlign(std::vector<std::string>* names) {
    program_.SetAligned(*names);
    routes_.clear();
    bound_ = nullptr;
}

bool Calculator::Dropped(const std::string& name) const {
    for (const std::string& d : drop_)
        if (d == "*" || d == name) return true;
    return false;
}

// ---- routes ----

bool Calculator::Matches(const Route& r, const FlowEvent& event) const {
    // Properties are compared in iteration order, by address and name. An added, removed or
    // re-created property means the cached pointers are stale and the route must be rebuilt.
    if (r.layout.size() != event.properties.size()) return false;
    size_t k = 0;
    for (const auto& [name, p] : event.properties) {
        const Seen& s = r.layout[k++];
        if (s.prop != &p || s.name != name) return false;
    }
    return true;
}

bool Calculator::SourcesChanged(const Route& r) const {
    for (size_t i = 0; i < r.sources.size(); ++i) {
        const FlowProperty* p = r.sources[i];
        // Null sources are skipped. A changed type or data pointer means the program must be bound
        // again.
        if (p && (p->type != r.sourceState[i].first || p->data != r.sourceState[i].second)) return true;
    }
    return false;
}

void Calculator::Bind(Route& r) {
    r.sourceState.clear();
    for (const FlowProperty* p : r.sources)
        r.sourceState.emplace_back(p ? p->type : 0, p ? p->data : nullptr);
    // When this is non-empty, calculate refuses every event of this route until the route is bound
    // again.
    r.unusable = program_.Bind(r.sources);
    // All routes share one program, so an event from a different sender than the last one forces a
    // rebind in RouteOf.
    bound_ = &r;
    // The published types follow the bound types.
    for (auto& [slot, prop] : r.published) prop->type = program_.TypeOf(slot);
}

void Calculator::Build(Route& r, FlowEvent& event) {
    r.layout.clear();
    // The layout is what Matches compares later events against.
    for (const auto& [name, p] : event.properties) r.layout.push_back({&p, name});
    r.sources.clear();
    for (const std::string& name : program_.InputNames()) {
        auto it = event.properties.find(name);
        // There is one entry per program input, in InputNames() order, and it is null when the
        // event lacks that name.
        r.sources.push_back(it == event.properties.end() ? nullptr : &it->second);
    }

    // The outgoing event: the incoming properties that are kept, then the program's own values.
    const std::vector<calc::Program::Published> published = program_.Publishes();
    auto publishedAs = [&published](const std::string& name) -> const calc::Program::Published* {
        for (const auto& p : published)
            if (p.name == name) return &p;
        return nullptr;
    };
    std::set<std::string> names;
    r.passed.clear();
    r.published.clear();
    for (auto& [name, p] : event.properties) {
        if (Dropped(name)) {
            // Names seen here stop Stop from warning that a drop entry matched nothing.
            dropSeen_.insert(name);
            continue;
        }
        const calc::Program::Published* own = publishedAs(name);
        FlowProperty& out = r.out[name];
        // The outgoing property starts as the incoming one. When a result takes its name, Bind and
        // calculate then replace its type and data.
        out = p;
        names.insert(name);
        if (own) {
            // A result in the place of an incoming property does not inherit its binning.
            if (!own->input) {
                out.binning = FlowBinning();
                out.binned = 0;
            }
            r.published.emplace_back(own->slot, &out);
        } else {
            r.passed.emplace_back(&p, &out);
        }
    }
    // "*" counts as seen once any route has been built.
    for (const std::string& d : drop_)
        if (d == "*") dropSeen_.insert(d);
    for (const auto& own : published) {
        // Inputs are published only where they replace an incoming property of the same name in
        // the loop above. Names that were already placed are skipped.
        if (own.input || names.count(own.name)) continue;
        FlowProperty& out = r.out[own.name];
        // A new result starts as a double with empty binning and no data. Bind then sets its real
        // type.
        out = FlowProperty(pf::kDouble, FlowBinning(), nullptr);
        // A copy under a new name keeps the binning of what it copies.
        const std::string copied = program_.CopiedInput(own.slot);
        if (auto it = event.properties.find(copied); !copied.empty() && it != event.properties.end()) {
            out.binning = it->second.binning;
            out.binned = it->second.binned;
            out.hostWord = it->second.hostWord;
        }
        names.insert(own.name);
        r.published.emplace_back(own.slot, &out);
    }
    // `r.out` is reused between rebuilds, so properties left over from an earlier layout are
    // erased here.
    for (auto it = r.out.properties.begin(); it != r.out.properties.end();)
        it = names.count(it->first) ? std::next(it) : r.out.properties.erase(it);
    // Binding comes last, because it sets the types of the entries just placed in `r.published`.
    Bind(r);
}

Calculator::Route& Calculator::RouteOf(FlowEvent& event) {
    // Senders keep their events; one that made a new event every time would otherwise grow this.
    if (routes_.size() >= kMaxRoutes && !routes_.count(&event)) {
        routes_.clear();
        bound_ = nullptr;
    }
    // There are three cases. An unknown event is built, and a changed layout is rebuilt. An
    // unchanged layout is only rebound when another route holds the program or a source's type or
    // data moved.
    std::unique_ptr<Route>& slot = routes_[&event];
    if (!slot) {
        slot = std::make_unique<Route>();
        Build(*slot, event);
    } else if (!Matches(*slot, event)) {
        Build(*slot, event);
    } else if (bound_ != slot.get() || SourcesChanged(*slot)) {
        Bind(*slot);
    }
    return *slot;
}

// ---- events ----

void Calculator::Refuse(const std::string& why) {
    ++refused_;
    // The message is written once per distinct reason, but every refusal is counted and passed to
    // RefuseInput.
    if (refusals_.insert(why).second) std::cout << GetName() << ": " << why << std::endl;
    RefuseInput(why);
}

void Calculator::calculate(FlowEvent* event) {
    if (!event) return;
    Route& r = RouteOf(*event);
    // A definition pass only sends the layout on. The program is not run and the event is not
    // counted in `in_`.
    if (event->definitionPass) {
        r.out.definitionPass = true;
        SendOutput(0, &r.out);
        r.out.definitionPass = false;
        return;
    }
    ++in_;
    if (!r.unusable.empty()) return Refuse(r.unusable);
    std::string why;
    switch (program_.Run(why)) {
    case calc::Program::Outcome::kRefused:
        return Refuse(why);
    case calc::Program::Outcome::kDropped:
        ++dropped_;
        return;
    case calc::Program::Outcome::kSend:
        break;
    }
    // A passed property is assigned again only when its incoming data pointer or type differs from
    // the outgoing one.
    for (auto& [in, out] : r.passed)
        if (out->data != in->data || out->type != in->type) *out = *in;
    // NoteUnaligned runs only when a keep line dropped elements in this event.
    if (!program_.KeptLengths().empty()) NoteUnaligned(r);
    // The published types were set when the route was bound; only where the values are changes.
    for (auto& [slot, out] : r.published) out->data = program_.DataOf(slot);
    ++sent_;
    SendOutput(0, &r.out);
}

void Calculator::NoteUnaligned(const Route& r) {
    const std::vector<size_t>& kept = program_.KeptLengths();
    for (const auto& [in, out] : r.passed) {
        size_t length = 0;
        bool vector = false;
        // pf::Visit dispatches on the property's type. Only vector types set a length, so scalars
        // are skipped.
        pf::Visit(in->type, static_cast<const void*>(in->data), [&](const auto& entry, const auto* v) {
            using T = typename std::decay_t<decltype(entry)>::type;
            if constexpr (pf::kIsVector<T>) {
                vector = true;
                length = v->size();
            }
        });
        // For example, if a keep condition of length 12 dropped elements, a passed vector of 12
        // elements that no line names is reported.
        if (!vector || std::find(kept.begin(), kept.end(), length) == kept.end()) continue;
        for (const auto& [name, p] : r.out.properties) {
            // The outgoing property's name is found by address. `unaligned_` limits the note to
            // once per name until Init clears it.
            if (&p != out || !unaligned_.insert(name).second) continue;
            std::cout << GetName() << ": " << name
                      << " has as many elements as a keep condition but no line names "
                      << "it, so it is passed on whole; list it in \"align\" to shorten it too" << std::endl;
        }
    }
}

// ---- run ----

void Calculator::Init() {
    // Counts and once-only sets are reset here, but routes are kept. Reset also clears the routes.
    in_ = sent_ = dropped_ = refused_ = 0;
    refusals_.clear();
    unaligned_.clear();
    program_.ResetCounts();
    library_.ResetCounts();
}

void Calculator::Reset() {
    routes_.clear();
    bound_ = nullptr;
    Init();
}

void Calculator::Stop() {
    PFBase::Stop();
    // A node that received no events writes nothing beyond what PFBase::Stop does.
    if (in_ == 0) return;
    std::cout << GetName() << ": " << in_ << (in_ == 1 ? " event" : " events") << ", " << sent_ << " sent on";
    if (dropped_) std::cout << ", " << dropped_ << " dropped by keep_event";
    if (refused_) std::cout << ", " << refused_ << " refused";
    std::cout << std::endl;
    for (const calc::Program::LineReport& line : program_.Reports()) {
        // A keep line reports dropped elements, and a keep_event line reports dropped events.
        if (line.keep && line.dropped)
            std::cout << GetName() << ": \"" << line.text << "\" dropped " << line.dropped << " elements"
                      << std::endl;
        if (line.keepEvent && line.dropped)
            std::cout << GetName() << ": \"" << line.text << "\" dropped " << line.dropped << " events"
                      << std::endl;
        if (line.unavailable)
            ReportWarning("\"" + line.text + "\": a property it reads had no value yet in " +
                          std::to_string(line.unavailable) + " events (results left empty)");
    }
    for (const auto& t : library_.tables())
        if (t.table->misses())
            ReportWarning("table " + t.name + ": " + std::to_string(t.table->misses()) +
                          " values of keys not in the table became NaN (the first: " + t.table->firstMiss() +
                          ")");
    // A drop entry that matched no property in any built route gets a warning.
    for (const std::string& d : drop_)
        if (!dropSeen_.count(d)) ReportWarning("drop: no incoming event held a property " + d);
}
