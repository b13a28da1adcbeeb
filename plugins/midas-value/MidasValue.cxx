/*
 * Takes one element of a chosen bank from each MIDAS event and sends it, with the event's time
 * stamp, to the "time" and "value" outputs. The "value" output's type is switched to the bank's
 * type and its receivers are refreshed whenever that type changes. Problems with the bank type or
 * the index are printed once, until the bank or the index is set again.
 */
#include "MidasValue.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/MidasTypes.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <cstring>
#include <iostream>
#include <string_view>

MidasValue::MidasValue(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Extract a value from a Midas event";
    inputs.emplace_back("event", pf::handler<&MidasValue::processEvent>(), pf::kPointer, "Midas event");
    inputs.emplace_back("bank", pf::handler<&MidasValue::setBankname>(), pf::kCString,
                        "Bank name for the value");
    inputs.emplace_back("index", pf::handler<&MidasValue::setIndex>(), pf::kInt, "if bank is an array");
    outputs.emplace_back("time", pf::kInt, "Event timestamp");
    // The type of the value follows the bank it comes from; none is known before the first one.
    outputs.emplace_back("value", pf::kPointer, "Bank entry", pf::cpp_type<void>());
    std::cout << GetName() << " instantiated" << std::endl;
}

MidasValue::~MidasValue() {
    std::cout << GetName() << " deleted" << std::endl;
}

void MidasValue::setBankname(char* name) {
    if (!name) return;
    const std::string_view text(name);
    // The noted flags are reset so that problems with the new bank are printed again, once each.
    bank_ = boards::BankKey(text);
    notedType_ = notedIndex_ = false;
    if (text.size() > 4)
        ReportWarning("bank name \"" + std::string(text) + "\" is longer than four characters; bank " +
                      std::string(text.substr(0, 4)) + " is read");
}

void MidasValue::Stop() {
    PFBase::Stop();
    // At stop, each line from sightings_ is reported as a warning, then cleared so the next run
    // starts fresh.
    for (const std::string& line : sightings_.Missing()) ReportWarning(line);
    sightings_.Clear();
}

void MidasValue::setIndex(int* index) {
    if (!index) return;
    index_ = *index;
    notedIndex_ = false;
}

void MidasValue::processEvent(TMidasEvent* event) {
    if (!event) return;
    bool found = false;
    boards::ForEachBank(*event, [&](const boards::BankView& bank) {
        // A zero key selects no bank in particular: then every bank of the event is sent, one
        // after another.
        if (bank_ != 0 && bank.key != bank_) return;
        found = true;
        void* element = Element(bank);
        if (!element) return;
        PFBase::Output& value = outputs[kValueOutput];
        // The type is set before the first send, so receivers are refreshed only when it differs
        // from the previous bank's.
        if (value.pf_type != static_cast<int>(bank.type)) {
            value.pf_type = static_cast<int>(bank.type);
            RefreshReceivers(kValueOutput);
        }
        // The time goes out before the value, so a receiver of both already has this event's time
        // when the value arrives.
        time_ = static_cast<int>(event->GetTimeStamp());
        SendOutput(kTimeOutput, &time_);
        SendOutput(kValueOutput, element);
    });
    // Only a chosen bank is tracked, with whether this event carried it.
    if (bank_ != 0) sightings_.Saw(*event, bank_, found);
}

void* MidasValue::Element(const boards::BankView& bank) {
    const std::string name = boards::BankKeyName(bank.key);
    // Only the types whose single values travel under their own code (1 to 10) are sent.
    std::size_t size = 0;
    midas::VisitType(bank.type, [&](const auto& e) {
        // A size is taken only for entries whose size is positive and whose value equals their
        // code; every other type leaves size at 0.
        if (e.size > 0 && e.value == static_cast<int>(e.code)) size = static_cast<std::size_t>(e.size);
    });
    if (size == 0) {
        Note(notedType_, "bank " + name + " of type " + boards::BankTypeText(bank.type) +
                             " holds no values of a single type; nothing sent for it");
        return nullptr;
    }
    // A trailing partial element is not counted; 10 bytes of a 4-byte type give 2 elements.
    const std::size_t count = bank.bytes / size;
    if (index_ < 0 || static_cast<std::size_t>(index_) >= count) {
        Note(notedIndex_, "index " + std::to_string(index_) + " is outside bank " + name + " of " +
                              std::to_string(count) + " elements; nothing sent for it");
        return nullptr;
    }
    const unsigned char* at = bank.data + static_cast<std::size_t>(index_) * size;
    // A BOOL element occupies 4 bytes; any nonzero word is sent as true through flag_.
    if (bank.type == TID_BOOL) {
        // A 32-bit BOOL reaches a bool input as true or false.
        std::uint32_t word;
        std::memcpy(&word, at, sizeof word);
        flag_ = word != 0;
        return &flag_;
    }
    // An aligned element is sent in place, pointing into the bank; a misaligned one is first
    // copied into copy_.
    if (reinterpret_cast<std::uintptr_t>(at) % size == 0) return const_cast<unsigned char*>(at);
    std::memcpy(copy_, at, size);
    return copy_;
}

// Prints the text only the first time after the given flag was cleared; later calls stay silent.
void MidasValue::Note(bool& noted, const std::string& text) {
    if (noted) return;
    noted = true;
    std::cout << GetName() << ": " << text << std::endl;
}
