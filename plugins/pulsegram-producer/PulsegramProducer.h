#pragma once
/// pulsegram-producer: builds one Pulsegram per VF48 module event of the MIDAS events it receives
/// and sends each on a pointer output, releasing its own reference after the send. The MIDAS event
/// is left as it is.

#include <pulseflow/core/PFBase.h>
#include <pulseflow/vf48/BankReader.h>

#include <cstdint>
#include <string>

class TMidasEvent;

class PulsegramProducer : public PFBase {
public:
    explicit PulsegramProducer(const std::string& name);
    ~PulsegramProducer() override;

    /// Finds the matching VF48 banks, reassembles their channel groups and sends one Pulsegram per
    /// module event, with the module number of the bank name set (numbered patterns) so that it is
    /// decoded in the VF48 layout. A null event does nothing.
    void produce(TMidasEvent* event);
    /// The bank-name pattern, as the VF48 decoder's "bank" input takes it.
    void setBankName(char* name);
    /// Whether every Pulsegram is analysed (Pulsegram::Analyze) before it is sent.
    void setAnalyze(bool* on);

    const vf48::BankPattern& bankPattern() const { return banks_.pattern(); }
    bool analyzing() const { return analyze_; }
    /// Pulsegrams sent so far.
    std::uint64_t sent() const { return sent_; }

private:
    /// Builds, sends and releases the Pulsegram of one module event; returns the words it used.
    int SendModuleEvent(std::uint32_t* words, int count, int module);

    /// Reassembles in a copy: the MIDAS event goes on to other nodes as it came.
    vf48::BankReader banks_{vf48::BankReader::Reassembly::kCopy};
    bool analyze_ = false;
    std::uint64_t sent_ = 0;
};
