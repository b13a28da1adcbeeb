#pragma once
/// sis3320-decoder: sends the waveform of one channel of a Struck SIS3320 digitiser, taken from the
/// bank "SIS<c>" of each MIDAS event, as a vector of 16-bit samples.

#include <pulseflow/core/PFBase.h>

#include <cstdint>
#include <string>

class TMidasEvent;

class StruckDecoder : public PFBase {
public:
    explicit StruckDecoder(const std::string& name);
    ~StruckDecoder() override;

    /// The channel to extract.
    void setChan(int* channel);
    /// Sends every bank of the selected channel in the event, in bank order.
    void decode(TMidasEvent* event);

    int Channel() const { return channel_; }

private:
    std::int32_t channel_ = 1;
};
