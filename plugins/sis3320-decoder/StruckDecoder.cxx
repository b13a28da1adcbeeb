/*
 * Decodes MIDAS events into the waveform of one selected channel. decode walks every bank of an
 * event with the header width the event reports. Each bank named "SIS" plus one character, whose
 * value minus '0' equals the channel set through setChan, has its bytes copied as 16-bit samples
 * and sent on output 0. One event can thus give zero, one or several sends, in bank order.
 */
#include "StruckDecoder.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <cstring>
#include <iostream>
#include <type_traits>
#include <vector>

namespace {

/// Calls `fn(name, data, bytes)` for every bank of the event, in bank order.
template <class BankT, class Fn> void ForEachBank(const TMidasEvent& event, Fn&& fn) {
    BankT* bank = nullptr;
    char* data = nullptr;
    while (true) {
        int bytes = 0;
        if constexpr (std::is_same_v<BankT, Bank32_t>)
            bytes = event.IterateBank32(&bank, &data);
        else
            bytes = event.IterateBank(&bank, &data);
        // The iteration ends when the event leaves the bank pointer null; between calls the
        // pointer holds the position in the event.
        if (!bank) return;
        // A MIDAS bank header begins with its four-character name, so the header pointer doubles
        // as the name.
        fn(reinterpret_cast<const char*>(bank), data, bytes);
    }
}

} // namespace

StruckDecoder::StruckDecoder(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Decode Struck SIS3320 Midas events";
    std::cout << GetName() << " instantiated" << std::endl;
    inputs.emplace_back("channel", pf::handler<&StruckDecoder::setChan>(), pf::kInt, "Selected channel");
    inputs.emplace_back("event", pf::handler<&StruckDecoder::decode>(), pf::kPointer,
                        "Midas event to decode");
    outputs.emplace_back("signal", pf::kVectorShort, "Signal as vector<short>");
}

StruckDecoder::~StruckDecoder() {
    std::cout << GetName() << " deleted" << std::endl;
}

void StruckDecoder::setChan(int* channel) {
    if (channel) channel_ = *channel;
}

void StruckDecoder::decode(TMidasEvent* event) {
    if (!event) return;
    auto send = [this](const char* name, const char* data, int bytes) {
        if (std::memcmp(name, "SIS", 3) != 0) return;
        // The channel is the fourth name character minus '0': "SIS3" gives 3, "SIS:" gives 10 and
        // "SISA" gives 17.
        const int channel = static_cast<unsigned char>(name[3]) - '0';
        if (channel != channel_ || bytes < 0 || !data) return;
        // The bank's size, not its declared type, gives the samples; an odd last byte is no sample.
        std::vector<short> signal(static_cast<std::size_t>(bytes) / 2);
        if (!signal.empty()) std::memcpy(signal.data(), data, signal.size() * sizeof(short));
        // The signal is a local, so the address handed to SendOutput is valid only during that
        // call.
        SendOutput(0, &signal);
    };
    if (event->IsBank32())
        ForEachBank<Bank32_t>(*event, send);
    else
        ForEachBank<Bank_t>(*event, send);
}
