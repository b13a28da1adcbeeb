#include <pulseflow/vf48/VFHitGroup.h>

std::size_t VFHitGroup::openHit(short channelNumber, VFHitFields fields) {
    const std::size_t index = channel.size();
    channel.push_back(channelNumber);
    signal.emplace_back();
    time.push_back(0);
    cfdTime.push_back(0);
    pulseHeight.push_back(0);
    charge.push_back(0);
    pedestal.push_back(0.0f);
    width.push_back(0);
    // Optional fields are sized to the hit count rather than appended to, so that entry i stays hit
    // i even when the analysis parameters changed while the group was open.
    const std::size_t n = index + 1;
    if (fields.waveform) {
        wfTime.resize(n);
        wfCfdTime.resize(n);
        wfPheight.resize(n);
        wfMaxPos.resize(n);
        wfPed.resize(n);
    }
    if (fields.mwd) wfMwd.resize(n);
    if (fields.smoothing) {
        sTime.resize(n);
        sPheight.resize(n);
    }
    return index;
}

void VFHitGroup::clear() {
    channel.clear();
    signal.clear();
    time.clear();
    cfdTime.clear();
    timeRange.clear();
    pulseHeight.clear();
    charge.clear();
    pedestal.clear();
    width.clear();
    wfTime.clear();
    wfCfdTime.clear();
    sTime.clear();
    wfPheight.clear();
    wfMaxPos.clear();
    sPheight.clear();
    wfPed.clear();
    wfMwd.clear();
}
