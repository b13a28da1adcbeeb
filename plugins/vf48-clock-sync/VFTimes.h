#pragma once
/// vf48-clock-sync: measures the clock offsets between VF48 modules from the coincidence groups of
/// a VF48 decoder and, at the end of a run, writes them as the synchronisation table that the
/// decoder reads back through "syncFile".

#include "OffsetMeasurement.h"
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class VFTimes : public PFBase {
public:
    explicit VFTimes(const std::string& name);
    ~VFTimes() override;

    /// Adds the modules 0 to 15 to the module set and writes " initialized.".
    void Init() override;

    /// Notes one coincidence group: its module (first channel / 48) and its start (first entry of
    /// "Timerange"). Binds to the event's "Channel" and "Timerange" data when the event is new or
    /// announced in a definition pass, and again on each later event for as long as they are
    /// missing (a decoder makes them only in its Init(), after the host has wired it). An announced
    /// layout is not noted; neither is an event without both data, nor one of a module outside the
    /// set ("I don't like module  " and its number).
    void compare(FlowEvent* event);
    /// Empties the histograms, the offsets and the best counts.
    void Clear(void*);
    /// Computes the table and writes it as PREFIX_reltimes.dat (with the write-debug flag also
    /// every pair's histogram), then empties the data as Clear() does. Without offsets only
    /// ": found no coincidences." is written, and the data stay. A file that cannot be written is
    /// reported with its name and the reason, and as a failure of the run.
    void EOR(std::string* prefix);
    /// The module set becomes exactly `modules`; the histograms are emptied.
    void SetModules(std::vector<short>* modules);
    /// Non-zero (its low 16 bits) writes the histogram files too.
    void SetDebug(int* flag);

    const std::set<short>& modules() const { return modules_; }
    const vf48sync::OffsetMeasurement& measurement() const { return measurement_; }
    short writeDebug() const { return writeDebug_; }

private:
    /// Takes `event` as the bound event and looks up its data.
    void Bind(FlowEvent& event);
    /// Writes one file; reports a failure.
    void Write(const std::string& file, const std::string& text);

    FlowEvent* bound_ = nullptr;
    std::set<short> modules_;
    vf48sync::OffsetMeasurement measurement_; ///< last times, offsets, best counts, histograms
    const std::vector<short>* channels_ = nullptr;
    const std::vector<std::uint64_t>* timeRange_ = nullptr;
    short writeDebug_ = 0;
};
