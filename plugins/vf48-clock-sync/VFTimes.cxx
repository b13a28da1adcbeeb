/*
 * Node that watches a decoder's flow events and feeds each coincidence group's module and start to
 * an OffsetMeasurement. It keeps pointers into the bound event's Channel and Timerange data,
 * looked up by Bind, and reuses them while the same event keeps arriving. The bor input clears the
 * measurement. The eor input carries the file prefix; it chains the offsets into a table with
 * RelativeTimes and writes it, and also the histograms when write_debug is non-zero. Init fills
 * the module set with 0 to 15, and the modules input replaces it.
 */
#include "VFTimes.h"

#include "RelativeTimes.h"
#include "SyncFiles.h"
#include <pulseflow/core/pf_type.h>

#include <iostream>

namespace {

/// The data of property `name` of `event` when it holds a value of type `code`; null otherwise.
/// Looks without inserting: the event belongs to another node.
template <class T> const T* PropertyData(const FlowEvent& event, const char* name, int code) {
    const auto it = event.properties.find(name);
    if (it == event.properties.end() || it->second.type != code) return nullptr;
    return static_cast<const T*>(it->second.data);
}

} // namespace

VFTimes::VFTimes(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Compare times (timestamp or one maximum time) from different modules";
    std::cout << GetName() << " instantiated" << std::endl;
    inputs.emplace_back("fevent", pf::handler<&VFTimes::compare>(), pf::kFlowEvent, "From VFDecoder");
    inputs.emplace_back("bor", pf::handler<&VFTimes::Clear>(), pf::kPointer, "bor for clearing data");
    inputs.emplace_back("eor", pf::handler<&VFTimes::EOR>(), pf::kString,
                        "Prefix for file names, input triggers writing (meant to be fed by MidasODBValue)");
    inputs.emplace_back("modules", pf::handler<&VFTimes::SetModules>(), pf::kVectorShort,
                        "modules to look at (default 0 to 15)");
    inputs.emplace_back("write_debug", pf::handler<&VFTimes::SetDebug>(), pf::kInt,
                        "Write full difference files, not just synching table");
}

VFTimes::~VFTimes() {
    std::cout << GetName() << " deleted" << std::endl;
}

void VFTimes::Init() {
    for (short m = 0; m < 16; ++m) modules_.insert(m);
    std::cout << GetName() << " initialized." << std::endl;
}

void VFTimes::Bind(FlowEvent& event) {
    bound_ = &event;
    channels_ = PropertyData<std::vector<short>>(event, "Channel", pf::kVectorShort);
    timeRange_ = PropertyData<std::vector<std::uint64_t>>(event, "Timerange", pf::kVectorUInt64);
}

void VFTimes::compare(FlowEvent* event) {
    if (!event) return;
    // A definition pass always rebinds, as does a different event or a lookup that has found
    // nothing yet; otherwise the cached pointers are used.
    if (event->definitionPass || event != bound_ || !channels_ || !timeRange_) Bind(*event);
    if (event->definitionPass || !channels_ || !timeRange_) return;
    if (channels_->empty() || timeRange_->empty()) return;
    // There are 48 channels per module, so channel 100 gives module 2.
    const auto a = static_cast<short>(channels_->front() / 48);
    if (!modules_.contains(a)) {
        std::cout << "I don't like module  " << a << std::endl;
        return;
    }
    // Only the first channel and the first Timerange entry of a group are used.
    measurement_.Note(a, timeRange_->front());
}

void VFTimes::Clear(void*) {
    measurement_.Clear();
}

void VFTimes::EOR(std::string* prefix) {
    if (!prefix) return;
    if (measurement_.offsets().empty()) {
        std::cout << GetName() << ": found no coincidences." << std::endl;
        return;
    }
    // Passing modules_ lets modules outside the reference's chain still be placed through any
    // table module that has an offset to them.
    const vf48sync::SyncTable table = vf48sync::RelativeTimes(measurement_.offsets(), modules_);
    std::cout << "Most connections (" << table.partners << ") for module " << table.reference << std::endl;
    if (writeDebug_ != 0) {
        // Only pairs that have an offset get a histogram file.
        for (const auto& [a, partners] : measurement_.histograms()) {
            const auto withOffsets = measurement_.offsets().find(a);
            if (withOffsets == measurement_.offsets().end()) continue;
            for (const auto& [b, histogram] : partners)
                if (withOffsets->second.contains(b))
                    Write(vf48sync::HistogramFileName(*prefix, a, b), vf48sync::HistogramText(histogram));
        }
    }
    Write(vf48sync::TableFileName(*prefix), vf48sync::TableText(table));
    // The latest starts stay, so the next run's first differences are taken against this run's
    // last events.
    measurement_.Clear();
}

void VFTimes::Write(const std::string& name, const std::string& text) {
    // Under the run's output folder when the host was given one.
    const std::string file = OutputPath(name);
    std::string why;
    if (vf48sync::WriteTextFile(file, text, why)) return;
    const std::string what = "cannot write " + file + ": " + why;
    std::cout << GetName() << ": " << what << std::endl;
    ReportFailure(what);
}

void VFTimes::SetModules(std::vector<short>* modules) {
    if (!modules) return;
    modules_ = std::set<short>(modules->begin(), modules->end());
    measurement_.ClearHistograms();
}

void VFTimes::SetDebug(int* flag) {
    // Only the low 16 bits are kept, so 65536 becomes 0 and switches the histogram files off.
    if (flag) writeDebug_ = static_cast<short>(*flag);
}
