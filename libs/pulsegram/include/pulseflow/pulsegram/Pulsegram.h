#pragma once
/// One VF48 module's share of one triggered event, shared between nodes by reference count.

#include <pulseflow/pulsegram/PulsegramExport.h>
#include <pulseflow/pulsegram/VFChannel.h>

#include <cstdint>
#include <vector>

class Pulsegram {
public:
    /// Number of channel numbers (0 to 119) that Analyze() keeps in the channel table.
    static constexpr unsigned kTableChannels = 120;

    /// Per-channel results of the last Analyze(), indexed by channel number. Never cleared.
    struct ChannelTable {
        std::vector<std::uint32_t> integral;
        std::vector<std::int32_t> signalIntegral;
        std::vector<std::uint16_t> trigPosition;
        std::vector<std::uint16_t> maxPosition;
        std::vector<std::uint16_t> maxValue;
        std::vector<std::uint16_t> peakTime;    ///< hardware peak time
        std::vector<std::uint16_t> pulseHeight; ///< hardware pulse height less hardware pedestal
        std::vector<std::uint16_t> pulseWidth;  ///< hardware pulse width
        std::vector<std::uint16_t> amplitude;   ///< maximum value less pedestal, rounded
    };

    /// Reference count 1 (the creator's), no channels, module number -1, channel table all zero.
    PULSEGRAM_EXPORT Pulsegram();
    /// Deletes the channels.
    PULSEGRAM_EXPORT ~Pulsegram();
    Pulsegram(const Pulsegram&) = delete;
    Pulsegram& operator=(const Pulsegram&) = delete;

    /// Deletes every channel; triggers, time stamps, error count and data size 0, no data, module
    /// number -1, current channel number 255. A data word decoded next, before any channel header,
    /// opens a channel numbered 255. The reference count, the time-stamp toggle, the last word type
    /// and the channel table stay.
    PULSEGRAM_EXPORT void Clear(const char* option);

    /// Stores the word pointer and count; decodes nothing. The words are not owned.
    PULSEGRAM_EXPORT void SetData(void* data, int size);
    /// Stores the words as SetData() does, then decodes them up to and including an event trailer,
    /// in the VF48 layout when the module number is 0 or above, else in the TIGRESS layout. Returns
    /// the number of words consumed; 0 once a decode has ended on a trailer. A negative size or a
    /// null pointer decodes nothing. The words must stay valid only during the call.
    PULSEGRAM_EXPORT unsigned DecodeFromData(void* data, int size);

    /// Analyses every channel and fills the channel table for channel numbers below 120.
    PULSEGRAM_EXPORT void Analyze();

    /// Appends a channel; the Pulsegram owns it from now on.
    void AddChannel(VFChannel* channel) { fChannels.push_back(channel); }

    void SetHeaderTrigger(unsigned value) { fHeaderTrigger = value; }
    void SetTrailerTrigger(unsigned value) { fTrailerTrigger = value; }
    void SetTimeStamp1(unsigned value) { fTimeStamp1 = value; }
    void SetTimeStamp2(unsigned value) { fTimeStamp2 = value; }
    /// Sets the module number; 0 or above makes DecodeFromData() read the VF48 layout.
    void SetModuleNr(int module) { fModuleNr = module; }

    /// The header trigger; writes a warning to standard error first when IsGood() is false.
    PULSEGRAM_EXPORT unsigned GetTrigger() const;
    /// Time stamp 1 | time stamp 2 << 24.
    PULSEGRAM_EXPORT std::uint64_t GetTimeStamp() const;
    /// True when header and trailer trigger agree and no unexpected word was decoded.
    bool IsGood() const { return fHeaderTrigger == fTrailerTrigger && fErrorCount == 0; }

    /// The first channel numbered `n`, or null.
    PULSEGRAM_EXPORT VFChannel* GetChannelWithNumber(unsigned n) const;
    const std::vector<VFChannel*>& GetChannels() const { return fChannels; }
    int GetModuleNr() const { return fModuleNr; }

    unsigned GetHeaderTrigger() const { return fHeaderTrigger; }
    unsigned GetTrailerTrigger() const { return fTrailerTrigger; }
    unsigned GetTimeStamp1() const { return fTimeStamp1; }
    unsigned GetTimeStamp2() const { return fTimeStamp2; }
    /// Unexpected words met while decoding.
    int GetErrorCount() const { return fErrorCount; }
    /// Index of the first fill word of a decode, recorded while no error had been counted.
    int GetFirstFillIndex() const { return fFirstFillIndex; }
    /// The number of words last given to SetData() or DecodeFromData().
    int GetDataSize() const { return fDataSize; }
    const ChannelTable& GetChannelTable() const { return fTable; }
    int GetReferenceCount() const { return fReferences; }

    /// Writes the header lines to standard output; option "c" adds the channels, "a" the channels
    /// with their waveforms.
    PULSEGRAM_EXPORT void Print(const char* option) const;

    /// Takes a reference: a node that keeps the Pulsegram beyond the call that delivered it.
    void retain() { ++fReferences; }
    /// Gives a reference back; the last one destroys the Pulsegram and its channels.
    void release() {
        if (--fReferences == 0) delete this;
    }

private:
    /// Makes the pending channel (or, without one, a channel numbered by the current number) the
    /// current channel.
    VFChannel* OpenChannel();
    void DecodeWord(std::uint32_t word, unsigned index, bool vf48Layout);

    unsigned fHeaderTrigger = 0;
    unsigned fTrailerTrigger = 0;
    unsigned fTimeStamp1 = 0;
    unsigned fTimeStamp2 = 0;
    int fErrorCount = 0;
    int fReferences = 1;
    int fDataSize = 0;
    VFChannel* fCurrentChannel = nullptr;
    unsigned char fCurrentChannelNr = 255;
    bool fChannelPending = true;
    bool fTimeStampToggle = true;
    int fFirstFillIndex = 0;
    unsigned char fLastWordType = 15;
    void* fData = nullptr;
    std::vector<VFChannel*> fChannels;
    int fModuleNr = -1;
    ChannelTable fTable;
};
