/*
 * Decodes one QDC6 bank per event into the board's event counter and two parallel lists, channel
 * numbers and their charges, which the flow event reads through pointers to this node's fields.
 * Init binds the three properties to those fields, Accepts lets a bank through only when its
 * second word carries the marker, ClearValues empties the fields, and DecodeWords fills them from
 * the bank words.
 */
#include "Qdc6Decoder.h"

#include "Qdc6Words.h"
#include <pulseflow/core/pf_type.h>

#include <cstdio>
#include <iostream>

Qdc6Decoder::Qdc6Decoder(const std::string& name) : BankDecoder(name, Adoption::kPlain) {
    description = "Decode the bank of a QDC6 charge digitiser";
    AddFlowEventInput();
    AddEventInput();
    AddBankInput("Four-characters MIDAS bank name of the QDC6 (midas-write's generic board: DATA).");
    outputs.emplace_back("fevent", pf::kFlowEvent, "Decoded QDC6 FlowEvent");
    Instantiated();
}

void Qdc6Decoder::Init() {
    FlowEvent& event = BeginProperties();
    // The properties point at counter_, channels_ and charges_, so whatever is printed or read
    // from the flow event is the current content of these members.
    event["QDCEvent"] = FlowProperty(pf::kUInt32, FlowBinning(), &counter_);
    event["QDCChannel"] =
        FlowProperty(pf::kVectorShort, FlowBinning(0, qdc6::kChannels, qdc6::kChannels), &channels_);
    event["QDCCharge"] = FlowProperty(pf::kVectorShort, FlowBinning(0, qdc6::kChargeLimit, 256), &charges_);
    event.SetBinnings();
}

bool Qdc6Decoder::Accepts(const boards::BankWords& words) const {
    if (!words.found()) return false;
    if (words.size() >= 2 && qdc6::IsMarker(words[1])) return true;
    std::cout << GetName() << ": bank " << BankName() << " has no QDC6 marker, skipped" << std::endl;
    return false;
}

void Qdc6Decoder::ClearValues() {
    counter_ = 0;
    channels_.clear();
    charges_.clear();
}

void Qdc6Decoder::DecodeWords(const boards::BankWords& words) {
    counter_ = words[0];
    // Only the low 16 bits are compared: counter 0x00012345 with marker 0xC0DE2345 agree. A
    // mismatch is only printed, and decoding goes on.
    if (qdc6::MarkerCount(words[1]) != (counter_ & 0xFFFF))
        std::printf("%s: event counter 0x%08x and marker 0x%08x disagree\n", GetName().c_str(), counter_,
                    words[1]);
    // Stops at the end of the bank or after six charge words (i < 8), so a short bank yields fewer
    // channels and any extra words are ignored.
    for (std::size_t i = 2; i < words.size() && i < 2 + qdc6::kChannels; ++i) {
        const std::uint32_t word = words[i];
        if (!qdc6::IsCharge(word)) {
            std::printf("%s: channel %zu: 0x%08x is no charge\n", GetName().c_str(), i - 2, word);
            continue;
        }
        // A skipped word adds to neither list, so channels_ and charges_ always keep the same
        // length.
        channels_.push_back(static_cast<short>(i - 2));
        charges_.push_back(static_cast<short>(word));
    }
}
