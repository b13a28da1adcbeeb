/*
 * Turns the matching banks of each MIDAS event into hits, gathers the hits into coincidence groups
 * and sends each finished group as one flow event. Decode walks the banks through banks_ and gives
 * each module event to DecodeFromData, which adds the hits straight into groups_ with the clock
 * correction and waveform parameters. ReleaseGroups then takes the finished groups out, and
 * SendGroups swaps each one into current_, the record that Init bound all sixteen properties to.
 * Init must run before anything is sent. The c_time and w_time inputs are converted with the clock
 * frequency held when they are set, so a later clockFreq leaves the stored tick counts unchanged.
 */
#include "VFDecoder.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/vf48/WaveformAnalysis.h>
#include <pulseflow/vf48/WordDecoder.h>

#include <cstdint>
#include <cstring>
#include <iostream>

namespace {

/// Binning of the time properties for coincidence window `window`: 0 to window + 500 in
/// window + 500 bins (the low 32 bits of the sum).
FlowBinning TimeBinning(std::uint64_t window) {
    // Example: a window of 100 ticks gives 0 to 600 in 600 bins. The count is the sum cut to 32
    // bits, so a window of 2^32 ticks gives only 500 bins.
    const std::uint64_t top = window + 500;
    return FlowBinning(0, static_cast<double>(top),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(top)));
}

} // namespace

VFDecoder::VFDecoder(const std::string& name) : BankDecoder(name, Adoption::kChaining) {
    description = "Decode Midas events from VFxx modules";
    AddFlowEventInput("fevent");
    AddEventInput();
    // Each input binds its name to a member handler through pf::handler. The type given with it
    // decides how the value is handed to that setter.
    inputs.emplace_back("bank", pf::handler<&VFDecoder::setBankName>(), pf::kCString,
                        vf48::BankReader::kBankDescription);
    inputs.emplace_back("c_time", pf::handler<&VFDecoder::setCTime>(), pf::kFloat, "Coincidence time [s]");
    inputs.emplace_back("w_time", pf::handler<&VFDecoder::setWTime>(), pf::kFloat,
                        "Time to wait for completion of coincident group [s]");
    inputs.emplace_back(
        "wf_analyze", pf::handler<&VFDecoder::setWFAn>(), pf::kVectorShort,
        "Set to -1 to extract information from waveforms, set to K,L,M parameters for MWD (e.g. "
        "'50 100 400'");
    inputs.emplace_back("clockFreq", pf::handler<&VFDecoder::setClock>(), pf::kFloat,
                        "Clock frequency in MHz");
    inputs.emplace_back(
        "modules", pf::handler<&VFDecoder::setModules>(), pf::kVectorShort,
        "List of VF48 serial numbers in order of module numbers, -1 for gaps (i.e. if you use s/n "
        "32 as module #0 and s/n 37 as module #2, write '32 -1 37'. Only needed to synch internal "
        "clocks)");
    inputs.emplace_back("syncFile", pf::handler<&VFDecoder::setSync>(), pf::kString,
                        "VFTimes clock synching file name");
    inputs.emplace_back("reset", pf::handler<&VFDecoder::reset>(), pf::kPointer, "Empty coincidence buffer");
    inputs.emplace_back("exactPedestal", pf::handler<&VFDecoder::setExactPedestal>(), pf::kBool,
                        "true: WFPed is the exact mean of the first 30 samples (default: the sum of each "
                        "sample divided by 30 in integers)");
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded VF FlowEvent");
    Instantiated();
}

void VFDecoder::Init() {
    FlowEvent& ev = BeginProperties();
    // The time-like properties share one binning built from the window held at Init. setCTime can
    // later rebin "Time" alone, through timeProperty_.
    const FlowBinning timeBins = TimeBinning(groups_.window);
    const FlowBinning adc(0, 1024, 1024);
    // Every property holds a pointer to one field of current_. Whatever group sits in current_
    // when SendFlowEvent runs is what the properties read.
    ev["Channel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 600, 600), &current_.channel);
    ev["Signal"] = FlowProperty(pf::kVectorVectorShort, FlowBinning(), &current_.signal);
    ev["Time"] = FlowProperty(pf::kVectorUInt64, timeBins, &current_.time);
    ev["CFDTime"] = FlowProperty(pf::kVectorUInt64, timeBins, &current_.cfdTime);
    ev["Timerange"] = FlowProperty(pf::kVectorUInt64, FlowBinning(), &current_.timeRange);
    ev["Pulseheight"] = FlowProperty(pf::kVectorShort, adc, &current_.pulseHeight);
    ev["Charge"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 2048, 2048), &current_.charge);
    ev["Pedestal"] = FlowProperty(pf::kVectorFloat, adc, &current_.pedestal);
    ev["Width"] = FlowProperty(pf::kVectorShort, FlowBinning(), &current_.width);
    ev["WFTime"] = FlowProperty(pf::kVectorUInt64, timeBins, &current_.wfTime);
    ev["WFPheight"] = FlowProperty(pf::kVectorShort, adc, &current_.wfPheight);
    ev["WFPed"] = FlowProperty(pf::kVectorFloat, adc, &current_.wfPed);
    ev["WFCFDTime"] = FlowProperty(pf::kVectorUInt64, timeBins, &current_.wfCfdTime);
    ev["WFMWD"] = FlowProperty(pf::kVectorFloat, adc, &current_.wfMwd);
    ev["STime"] = FlowProperty(pf::kVectorUInt64, timeBins, &current_.sTime);
    ev["SPheight"] = FlowProperty(pf::kVectorShort, adc, &current_.sPheight);
    ev.SetBinnings();
    // The pointer stays null until Init. A c_time set before Init therefore changes only the
    // window, and Init then builds the binning from that window.
    timeProperty_ = &ev["Time"];
}

void VFDecoder::Reset() {
    // Open groups are dropped without being sent. Clearing bufferFull_ lets the over-limit message
    // be written once more.
    groups_.Clear();
    bufferFull_ = false;
}

void VFDecoder::Decode(TMidasEvent& event) {
    // Clears the record and flow event left over from the last send before new hits arrive.
    ResetProperties();
    // Walk calls the lambda once per module event. The lambda returns the number of words the word
    // decoder consumed.
    banks_.Walk(event, GetName(), "VFDecoder", [this](std::uint32_t* words, int count, int module) {
        return DecodeFromData(words, count, module);
    });
    // The byte count grows across events until ReleaseGroups passes its threshold and sets it back
    // to 0.
    decodedSinceCheck_ += banks_.TakeBytesRead();
    ReleaseGroups();
}

int VFDecoder::EventBuilder(unsigned int* words, int count) {
    return banks_.Reassemble(words, count, GetName());
}

int VFDecoder::DecodeFromData(unsigned int* words, int count, int module) {
    vf48::DecodeSetup setup;
    // A bank pattern without a number placeholder selects the TIGRESS layout. "VF48" has encoding
    // kNone, so it decodes as TIGRESS, while "WF%2d" or "WF%2x" decodes as VF48.
    setup.layout = banks_.pattern().encoding() == vf48::BankPattern::kNone ? vf48::Layout::kTigress
                                                                           : vf48::Layout::kVF48;
    setup.module = module;
    // The decoder writes hits straight into the shared group buffer, so grouping happens during
    // decoding rather than at release.
    setup.groups = &groups_;
    setup.clocks = &clocks_;
    setup.analysis = &wfParams_;
    setup.exactPedestal = exactPedestal_;
    return vf48::DecodeModuleEvent(words, count, setup);
}

void VFDecoder::ResetProperties() {
    CurrentFlowEvent()->Reset();
    current_.clear();
}

void VFDecoder::ReleaseGroups() {
    // Finished groups leave the buffer before any is sent, so that a receiver that resets this
    // node while a group is delivered cannot pull the buffer from under the walk.
    std::list<VFHitGroup> finished;
    groups_.TakeFinished(finished);
    // The footprint is summed anew only after enough bank data came in to change it much.
    if (decodedSinceCheck_ > groups_.limit / 64 && groups_.Footprint() > groups_.limit) {
        if (!bufferFull_)
            std::cout << GetName() << ": coincidence buffer holds more than " << (groups_.limit >> 20)
                      << " MB; the oldest groups are sent before their wait time is over." << std::endl;
        bufferFull_ = true;
        // Once over the limit, the oldest groups join the finished list, with half the limit as
        // the target, even though their wait time has not run out.
        groups_.TakeOldest(finished, groups_.limit / 2);
    }
    // The counter is cleared whenever the threshold was passed, whether or not the buffer was over
    // its limit.
    if (decodedSinceCheck_ > groups_.limit / 64) decodedSinceCheck_ = 0;
    SendGroups(finished);
}

void VFDecoder::Stop() {
    BankDecoder::Stop();
    // The run is over: no later hit can join the groups still open, so they are sent now instead
    // of being lost with the node.
    std::list<VFHitGroup> open;
    // The splice moves every open group without copying and leaves groups_.groups empty.
    open.splice(open.end(), groups_.groups);
    // The flow event and current record start empty before the open groups are swapped in.
    ResetProperties();
    SendGroups(open);
}

void VFDecoder::SendGroups(std::list<VFHitGroup>& finished) {
    for (VFHitGroup& group : finished) {
        // The sent group's storage goes back with the others below.
        std::swap(current_, group);
        const std::uint64_t start = current_.start();
        // Hit times are made relative to the group start. A hit at 1050 in a group starting at
        // 1000 is sent as 50.
        for (std::uint64_t& t : current_.time) t -= start;
        if (vf48::AnalysisOn(wfParams_)) {
            vf48::ReleaseStep(current_, start, exactPedestal_);
            analyze_signal(&current_);
        }
        // Output 0 is the single "fevent" output declared in the constructor.
        SendFlowEvent(0);
    }
    // Recycle runs after the loop, so the storage of every sent group, now holding older records,
    // is returned at once.
    groups_.Recycle(finished);
}

void VFDecoder::analyze_signal(VFHitGroup* group) {
    if (group) vf48::AnalyzeSignal(*group, wfParams_, GetName());
}

void VFDecoder::setBankName(char* name) {
    banks_.SetPattern(name);
}

void VFDecoder::setCTime(float* seconds) {
    if (!seconds) return;
    // Seconds become ticks at the current clock frequency. 1e-6 s at the default 40 MHz gives 39
    // ticks, because the float 1e-6 lies just below 1e-6.
    groups_.window = vf48::SecondsToTicks(*seconds, clockFreq_);
    if (timeProperty_) {
        timeProperty_->binning = TimeBinning(groups_.window);
        // The new binning only takes effect once the flow event applies it with SetBinnings.
        CurrentFlowEvent()->SetBinnings();
    }
}

void VFDecoder::setWTime(float* seconds) {
    if (seconds) groups_.wait = vf48::SecondsToTicks(*seconds, clockFreq_);
}

void VFDecoder::setWFAn(std::vector<short>* params) {
    if (!params) return;
    wfParams_ = *params;
    // The parameters are kept either way. The warning is given only for three values with a
    // nonzero first one that MwdUsable rejects, such as {1, 2, 0}.
    if (wfParams_.size() == 3 && wfParams_[0] != 0 && !vf48::MwdUsable(wfParams_)) {
        std::cout << GetName() << ": nonsensical MWD parameters (K and L must be at least 1, M not 0), MWD "
                  << "amplitude stays 0." << std::endl;
        ReportWarning("nonsensical MWD parameters (K and L must be at least 1, M not 0): every MWD amplitude "
                      "is 0");
    }
}

void VFDecoder::setClock(float* megahertz) {
    // The input is in MHz and the field in hertz: 20 becomes 2e7. The product is formed in double
    // before narrowing.
    if (megahertz) clockFreq_ = static_cast<float>(static_cast<double>(*megahertz) * 1000000.0);
}

void VFDecoder::setModules(std::vector<short>* serials) {
    if (serials) clocks_.SetModules(*serials, GetName());
}

void VFDecoder::setSync(std::string* fileName) {
    if (!fileName) return;
    // Without its offsets the groups are built from unaligned clocks: the results would be wrong.
    if (std::string why; !clocks_.ReadSyncFile(*fileName, GetName(), &why))
        ReportFailure("sync file " + *fileName + " cannot be read: " + why);
}

void VFDecoder::reset(void*) {
    Reset();
}

void VFDecoder::setExactPedestal(bool* on) {
    exactPedestal_ = *on;
}
