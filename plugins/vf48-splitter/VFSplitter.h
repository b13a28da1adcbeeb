#pragma once
/// vf48-splitter: sends the number, firmware pulse values and waveform of every selected channel of
/// every selected Pulsegram on seven outputs of plain values.

#include <pulseflow/core/PFBase.h>

#include <string>

class Pulsegram;

class VFSplitter : public PFBase {
public:
    explicit VFSplitter(const std::string& name);
    ~VFSplitter() override;

    /// Sends, for each selected channel of a good Pulsegram of the selected module, its module
    /// number, channel number, height, position, charge, waveform and (height, position), in that
    /// order. Null, bad Pulsegrams and other modules send nothing.
    void split(Pulsegram* pulsegram);
    /// Module selection; -1 (and only -1) takes every module.
    void setMnr(int* module);
    /// Channel selection; any negative value takes every channel.
    void setCnr(int* channel);

    int moduleSelection() const { return module_; }
    int channelSelection() const { return channel_; }

private:
    int module_ = -1;
    int channel_ = -1;
};
