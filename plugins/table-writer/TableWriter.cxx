/*
 * Writes each flow event's properties as one row of an HDF5 table, optionally with the header of
 * the MIDAS event it came from. Setters fix the file, the property selection and the deflate
 * level. Init checks that the MIDAS event wire fires before any wire leading to the fevent input,
 * because noteEvent only caches the header that write copies into each row. The table opens on the
 * first written row; its columns come from a layout cached per FlowEvent address and rebuilt
 * whenever the walk over its properties changes. Stop closes the table, or writes an empty one if
 * no file exists, and Reset abandons it.
 */
#include "TableWriter.h"

#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/table/PropertyWalk.h>
#include <pulseflow/table/TableFormat.h>

#include <algorithm>
#include <iostream>

namespace {

/// Input positions.
enum : int { kFeventInput = 0, kEventInput = 1 };

} // namespace

TableWriter::TableWriter(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Write the properties of every FlowEvent into an HDF5 table, one row per event, with the "
                  "serial number and time stamp of the MIDAS event behind it";
    // kFeventInput and kEventInput rely on this order: fevent is input 0 and event is input 1.
    inputs.emplace_back("fevent", pf::handler<&TableWriter::write>(), pf::kFlowEvent,
                        "FlowEvent whose properties are written");
    inputs.emplace_back("event", pf::handler<&TableWriter::noteEvent>(), pf::kPointer,
                        "Midas event behind the FlowEvents (its serial number, time stamp, id and trigger "
                        "mask); wire it before the decoders");
    inputs.emplace_back("file", pf::handler<&TableWriter::setFile>(), pf::kString,
                        "HDF5 file (default: events.h5)");
    inputs.emplace_back("properties", pf::handler<&TableWriter::setProperties>(), pf::kVectorString,
                        "Properties to write (names, or outer/inner paths); empty: every property");
    inputs.emplace_back("compression", pf::handler<&TableWriter::setCompression>(), pf::kInt,
                        "deflate level, 0 (none) to 9 (default 4)");
    // The default file is declared as output even if setFile never runs.
    DeclareOutput(file_);
    std::cout << GetName() << " instantiated" << std::endl;
}

TableWriter::~TableWriter() {
    // A run that wrote rows and did not reach Stop() still leaves its table.
    if (table_.IsOpen()) Close();
    std::cout << GetName() << " deleted" << std::endl;
}

std::filesystem::path TableWriter::Destination() const {
    return OutputPath(file_);
}

// ---- parameters ----

void TableWriter::setFile(std::string* name) {
    // An empty name is refused and the previous file kept; a valid one is declared as output right
    // away.
    if (name->empty()) {
        std::cout << GetName() << ": file must not be empty; keeping " << file_ << std::endl;
        RefuseInput("the file name is empty");
        return;
    }
    file_ = *name;
    DeclareOutput(file_);
}

void TableWriter::setProperties(std::vector<std::string>* names) {
    // Cached layouts hold the columns chosen under the old selection, so they are dropped and
    // rebuilt on the next row.
    selected_ = *names;
    layouts_.clear();
}

void TableWriter::setCompression(int* level) {
    // Levels outside 0 to 9, say 10, are refused and the previous level kept.
    if (*level < 0 || *level > 9) {
        std::cout << GetName() << ": compression must be 0 to 9; keeping " << settings_.compression
                  << std::endl;
        RefuseInput("compression must be 0 (none) to 9, not " + std::to_string(*level));
        return;
    }
    settings_.compression = *level;
}

// ---- wiring ----

bool TableWriter::Reaches(const PFBase* from, std::set<const PFBase*>& seen) const {
    // Depth-first search for a chain of wires from `from` to this node's fevent input; a node
    // already in `seen` answers false, which stops cycles and repeat visits.
    if (!seen.insert(from).second) return false;
    for (const Output& out : from->outputs) {
        for (size_t i = 0; i < out.receivers.size(); ++i) {
            if (out.receivers[i] == this && out.receiverInputs[i] == kFeventInput) return true;
            if (Reaches(out.receivers[i], seen)) return true;
        }
    }
    return false;
}

std::string TableWriter::WiringProblem() const {
    // For each wire into the event input, the receivers of that output are scanned in wiring order
    // up to this node's event input. Any earlier receiver that leads to the fevent input would
    // pass flow events on before the header is noted, and the first such wire is described.
    for (const Sender& s : GetSenders()) {
        if (s.input != kEventInput) continue;
        const Output& out = s.node->outputs[static_cast<size_t>(s.output)];
        for (size_t i = 0; i < out.receivers.size(); ++i) {
            PFBase* r = out.receivers[i];
            if (r == this && out.receiverInputs[i] == kEventInput) break;
            // Seeding with the sending node keeps a path that loops back through the source from
            // counting.
            std::set<const PFBase*> seen{s.node};
            if (r == this || !Reaches(r, seen)) continue;
            const std::string from = s.node->GetName() + "." + out.name;
            return "wire " + from + " -> " + GetName() + ".event before " + from + " -> " + r->GetName() +
                   "." + r->inputs[static_cast<size_t>(out.receiverInputs[i])].name +
                   ": the MIDAS event must arrive before the flow events made from it";
        }
    }
    return "";
}

void TableWriter::Init() {
    // Header columns are made only when some wire feeds the event input; without one, rows hold
    // properties only.
    eventsWired_ = std::any_of(GetSenders().begin(), GetSenders().end(),
                               [](const Sender& s) { return s.input == kEventInput; });
    const std::string problem = WiringProblem();
    if (!problem.empty()) {
        std::cout << GetName() << ": " << problem << "; no table is written" << std::endl;
        ReportFailure(problem);
        // A wiring problem disables writing for the run until Reset.
        disabled_ = true;
    }
}

void TableWriter::noteEvent(TMidasEvent* event) {
    // A null event keeps the previous values; the stored header is copied into every row written
    // until the next event.
    if (!event) return;
    serial_ = event->GetSerialNumber();
    time_ = event->GetTimeStamp();
    id_ = event->GetEventId();
    mask_ = event->GetTriggerMask();
}

// ---- layout ----

bool TableWriter::Selected(const std::string& path) const {
    // An empty selection takes every path; otherwise only exact path matches count.
    return selected_.empty() || std::find(selected_.begin(), selected_.end(), path) != selected_.end();
}

void TableWriter::Walk(const FlowEvent& event, std::vector<const FlowEvent*>& outer,
                       std::vector<Seen>& seen) const {
    // outer is the chain of enclosing events, used both as the depth count and as the cycle check.
    outer.push_back(&event);
    for (const auto& [name, p] : event.properties) {
        // Every property is recorded, nested events included, with its data pointer, so swapping
        // one nested event for another changes the record.
        seen.push_back({&p, p.data, p.type});
        if (p.type != pf::kFlowEvent || !p.data) continue;
        const auto* nested = static_cast<const FlowEvent*>(p.data);
        // Recursion stops at kMaxNesting enclosing events or when the nested event already
        // encloses this one, so a cycle of events cannot loop.
        if (outer.size() < pftable::kMaxNesting &&
            std::find(outer.begin(), outer.end(), nested) == outer.end())
            Walk(*nested, outer, seen);
    }
    // Popping restores outer for the next sibling at the caller's level.
    outer.pop_back();
}

void TableWriter::AddColumn(Layout& layout, const std::string& path, const FlowProperty& p) {
    pftable::ColumnSpec spec{path,
                             p.type,
                             p.binning,
                             p.hostLabel,
                             std::string(pftable::kValuesGroup) + "/" + path,
                             std::string(pftable::kOffsetsGroup) + "/" + path,
                             std::string(pftable::kInnerOffsetsGroup) + "/" + path};
    pftable::ColumnWriter* column = table_.Column(std::move(spec));
    // A column whose type differs from the property's is treated as no column.
    if (column && column->Spec().type != p.type) column = nullptr;
    if (!column) {
        // Pointer properties are dropped silently; other unwritable paths are reported once
        // through skipped_.
        if (p.type != pf::kPointer && skipped_.insert(path).second)
            std::cout << GetName() << ": property " << path << " is of type " << pf::TypeName(p.type)
                      << ", not written" << std::endl;
        return;
    }
    const auto taken = [column](const auto& entry) { return entry.second == column; };
    // A second property mapping to a column already in this layout is not added, and the clash is
    // warned once per path.
    if (std::any_of(layout.columns.begin(), layout.columns.end(), taken)) {
        if (skipped_.insert(path).second)
            ReportWarning("two properties are called " + path + "; only the first was written");
        return;
    }
    written_.insert(path);
    layout.columns.emplace_back(&p, column);
}

void TableWriter::Build(Layout& layout, const FlowEvent& event) {
    pftable::WalkProperties(event, [&](const std::string& path, const FlowProperty& p) {
        // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name;
        // a path ending in '/' gives an empty name.
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name.empty() || name == "." || name == "..") {
            if (skipped_.insert(path).second) {
                std::cout << GetName() << ": property \"" << path
                          << "\" has no name a table can hold, not written" << std::endl;
                ReportWarning("property \"" + path + "\" has no name a table can hold; it was not written");
            }
            return;
        }
        if (Selected(path)) AddColumn(layout, path, p);
    });
}

TableWriter::Layout& TableWriter::LayoutOf(const FlowEvent& event) {
    // Layouts are cached per FlowEvent address; operator[] makes an empty one at first sight,
    // whose empty seen list differs from any non-empty walk and so forces a build.
    Layout& layout = layouts_[&event];
    scratch_.clear();
    walk_.clear();
    // The walk reruns on every row, in reused buffers, to notice a changed set of properties.
    Walk(event, walk_, scratch_);
    // Two records match when they are the same property object of the same type and, for nested
    // events, point at the same event; the values of other properties may change freely between
    // rows.
    const auto same = [](const Seen& a, const Seen& b) {
        return a.prop == b.prop && a.type == b.type && (a.type != pf::kFlowEvent || a.data == b.data);
    };
    if (layout.seen.size() != scratch_.size() ||
        !std::equal(scratch_.begin(), scratch_.end(), layout.seen.begin(), same)) {
        // Any difference discards the old columns before building again.
        layout = Layout{};
        layout.seen = scratch_;
        Build(layout, event);
    }
    return layout;
}

// ---- writing ----

bool TableWriter::Open() {
    const std::filesystem::path file = Destination();
    std::error_code ec;
    // The directory error code is not checked; Create's own result decides whether writing can go
    // on.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::string error;
    if (!table_.Create(file, GetName(), settings_, error)) {
        std::cout << GetName() << ": " << error << std::endl;
        ReportFailure("cannot write the table " + file.string() + ": " + error);
        disabled_ = true;
        return false;
    }
    // Layouts and header hold column pointers of the previous table, so they are cleared with each
    // new one.
    layouts_.clear();
    header_.clear();
    written_.clear();
    if (eventsWired_) {
        const std::string group = std::string(pftable::kEventsGroup) + "/";
        auto add = [&](const char* name, int type) {
            // Header columns live under the events group and have no offsets datasets.
            header_.push_back(table_.Column({name, type, {}, {}, group + name, {}, {}}));
        };
        // This order fixes the header_ indices 0 to 3 that write uses.
        add(pftable::kSerialNumber, pf::kUInt32);
        add(pftable::kTimeStamp, pf::kUInt32);
        add(pftable::kEventId, pf::kUInt16);
        add(pftable::kTriggerMask, pf::kUInt16);
    }
    return true;
}

void TableWriter::write(FlowEvent* event) {
    // Null events, definition-pass events and a disabled writer add no row; the table opens on the
    // first real row.
    if (!event || event->definitionPass || disabled_) return;
    if (!table_.IsOpen() && !Open()) return;
    Layout& layout = LayoutOf(*event);
    // Each column reads the current data of its property through the cached FlowProperty pointer.
    for (auto& [prop, column] : layout.columns) column->Append(prop->data);
    if (!header_.empty()) {
        header_[0]->Append(&serial_);
        header_[1]->Append(&time_);
        header_[2]->Append(&id_);
        header_[3]->Append(&mask_);
    }
    if (!table_.EndRow()) {
        std::cout << GetName() << ": writing " << Destination().string() << " failed: " << table_.Error()
                  << std::endl;
        ReportFailure("writing the table " + Destination().string() + " failed: " + table_.Error());
        // Once disabled, later events return at once and Stop only closes the table.
        disabled_ = true;
    }
}

void TableWriter::Close() {
    const pf::RunInfo run = CurrentRun();
    pftable::TableRun about;
    // The run's label, input names and run numbers go into the table's run record.
    about.label = pf::RunLabel(run.inputs);
    for (const pf::RunInput& in : run.inputs) {
        about.inputs.push_back(in.name);
        about.runNumbers.push_back(in.run);
    }
    about.incomplete = run.incomplete;
    const std::uint64_t rows = table_.Rows();
    std::vector<std::pair<std::string, std::uint64_t>> missing;
    // Only columns whose values path starts with kValuesGroup, as property columns' paths do, are
    // counted for missing entries.
    for (const auto& c : table_.Columns())
        if (c->Missing() > 0 && c->Spec().values.starts_with(pftable::kValuesGroup))
            missing.emplace_back(c->Spec().name, c->Missing());
    const std::string file = Destination().string();
    // A failure already reported while writing rows is not reported a second time when closing
    // fails too.
    const bool failedBefore = !table_.Error().empty();
    if (!table_.Close(about)) {
        if (!failedBefore) {
            std::cout << GetName() << ": writing " << file << " failed: " << table_.Error() << std::endl;
            ReportFailure("writing the table " + file + " failed: " + table_.Error());
        }
        std::error_code ec;
        // If closing failed and no file exists, nothing is announced; a file left behind is still
        // reported with its warnings.
        if (!std::filesystem::exists(file, ec)) return;
    }
    for (const auto& [name, count] : missing)
        ReportWarning("property " + name + " had no value in " + std::to_string(count) + " of " +
                      std::to_string(rows) + " events; 0 (NaN for floating point) was written there");
    ReportOutput(file);
    // For example, one row prints "1 event" and two print "2 events".
    std::cout << GetName() << ": " << table_.RowsWritten()
              << (table_.RowsWritten() == 1 ? " event" : " events") << " written to " << file << std::endl;
}

void TableWriter::Stop() {
    // The base Stop runs every time, the rest only once, since finished_ is cleared only by Reset.
    PFBase::Stop();
    if (finished_) return;
    finished_ = true;
    for (const std::string& s : selected_) {
        // Selected paths that got no column and were never skipped occur in no written event.
        if (written_.count(s) || skipped_.count(s)) continue;
        std::cout << GetName() << ": property " << s << " was in none of the flow events" << std::endl;
        ReportWarning("property " + s + " was in none of the flow events written");
    }
    if (table_.IsOpen()) {
        Close();
        return;
    }
    // A disabled writer never creates a file.
    if (disabled_) return;
    // A run that wrote nothing (a missing input, say) leaves an earlier table alone.
    std::error_code ec;
    if (std::filesystem::exists(Destination(), ec)) {
        std::cout << GetName() << ": no events; the table " << Destination().string() << " is left as it was"
                  << std::endl;
        return;
    }
    // Otherwise an empty table is created and closed, with header columns when events are wired.
    if (Open()) Close();
}

void TableWriter::Reset() {
    // File, selection and compression stay as set; finished_ and disabled_ are cleared so the next
    // run can write again.
    table_.Abandon();
    layouts_.clear();
    header_.clear();
    written_.clear();
    skipped_.clear();
    finished_ = false;
    disabled_ = false;
}
