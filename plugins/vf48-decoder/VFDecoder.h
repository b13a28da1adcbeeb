#pragma once
/// vf48-decoder: decodes the VF48 banks of MIDAS events into hits, analyses their waveforms,
/// corrects the module clocks and sends each coincidence group of hits as one flow event.

#include <pulseflow/boards/BankDecoder.h>
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/vf48/BankReader.h>
#include <pulseflow/vf48/ClockCorrection.h>
#include <pulseflow/vf48/GroupBuffer.h>
#include <pulseflow/vf48/VFHitGroup.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class TMidasEvent;

class VFDecoder : public boards::BankDecoder {
public:
    explicit VFDecoder(const std::string& name);

    /// Creates the sixteen properties on the current flow event, bound to the current record.
    void Init() override;
    /// Empties the group buffer without sending and sets the newest time to 0.
    void Reset() override;
    /// Sends the groups still open, oldest first: at the end of a run every group is complete.
    void Stop() override;
    // Input handlers (the flow-event and "event" inputs are the base's).
    void setBankName(char* name);
    void setCTime(float* seconds);
    void setWTime(float* seconds);
    void setWFAn(std::vector<short>* params);
    void setClock(float* megahertz);
    void setModules(std::vector<short>* serials);
    void setSync(std::string* fileName);
    void reset(void*);
    /// An option after the usual inputs: WFPed as the exact mean of the first 30 samples (the
    /// default sum of integer quotients puts a baseline of 80 to 119 at 60 or 90, and the
    /// constant-fraction threshold with it).
    void setExactPedestal(bool* on);

    /// Reassembles the words of one bank in place (group runs in order); returns the new count.
    /// Banks beyond the reassembly limit are cut to it, with a message.
    int EventBuilder(unsigned int* words, int count);
    /// Decodes one module event into hits; returns the number of words consumed.
    int DecodeFromData(unsigned int* words, int count, int module);
    /// Resets the current flow event and empties the current record.
    void ResetProperties();
    /// Waveform analysis of `group` (the record about to be sent).
    void analyze_signal(VFHitGroup* group);

    const vf48::BankPattern& bankPattern() const { return banks_.pattern(); }
    const std::vector<short>& wfParams() const { return wfParams_; }
    std::uint64_t coincidenceWindow() const { return groups_.window; }
    std::uint64_t waitTime() const { return groups_.wait; }
    std::uint64_t newestTime() const { return groups_.newest; }
    float clockFrequency() const { return clockFreq_; }
    const vf48::ClockCorrection& clocks() const { return clocks_; }
    const std::list<VFHitGroup>& groups() const { return groups_.groups; }
    /// Most bytes the coincidence buffer holds before its oldest groups are sent early (256 MB).
    void setBufferLimit(std::size_t bytes) { groups_.limit = bytes; }
    const VFHitGroup& record() const { return current_; }
    FlowEvent* flowEvent() const { return CurrentFlowEvent(); }

private:
    /// Decodes the matching banks of a MIDAS event, then sends the groups that are finished.
    /// Numbered banks are reassembled in place: the event's bank data change.
    void Decode(TMidasEvent& event) override;
    /// Sends every group that no later hit can join, oldest first.
    void ReleaseGroups();
    /// Sends `groups` in order, each as the current record.
    void SendGroups(std::list<VFHitGroup>& groups);

    vf48::BankReader banks_;        ///< bank pattern, number encoding, reassembly
    std::vector<short> wfParams_;   ///< "wf_analyze"
    bool exactPedestal_ = false;    ///< "exactPedestal"
    vf48::ClockCorrection clocks_;  ///< clock deviations, sync offsets, clock factors
    float clockFreq_ = 40000000.0f; ///< hertz
    vf48::GroupBuffer groups_;      ///< coincidence window, wait time, newest time, open groups
    VFHitGroup current_;            ///< the group being sent; the properties point into it
    FlowProperty* timeProperty_ = nullptr;
    std::size_t decodedSinceCheck_ = 0; ///< bank bytes decoded since the buffer's size was checked
    bool bufferFull_ = false;           ///< the buffer-limit message was written (until Reset())
};
