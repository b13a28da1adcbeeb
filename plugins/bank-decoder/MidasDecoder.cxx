/*
 * Turns MIDAS banks into flow-event properties as per-bank descriptions say. The "banks" handler
 * empties the table and makes one description input per bank name. Each description text is parsed
 * into slots of the bank's table entry, and each slot is bound to a property of the current flow
 * event. Decode walks the banks of each event, appends their elements to storages that StorageFor
 * makes when an element first reaches a property, sends the flow event and empties the storages
 * again. Storages live in bindings_, which outlives the table, and are freed only by the
 * destructor.
 */
#include "MidasDecoder.h"

#include "BankConversion.h"
#include "BankDescription.h"
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

#include <iostream>

using bankdecoder::Conversion;
using bankdecoder::ConversionOf;

namespace {

const char* const kDescriptionText = "Description how to translate the MIDAS bank data to FlowProperties.";

} // namespace

MidasDecoder::MidasDecoder(const std::string& name) : BankDecoder(name, Adoption::kChaining) {
    description = "Transform MIDAS event to FlowEvent";
    AddFlowEventInput("fevent");
    AddEventInput("Midas event", "mevent");
    inputs.emplace_back("banks", pf::handler<&MidasDecoder::setBanknames>(), pf::kVectorString,
                        "Bank names affected");
    outputs.emplace_back("fevent", pf::kFlowEvent,
                         "The FlowEvent with FlowProperties as defined in the inputs.");
    // Remembered so that AdoptProperties can tell whether the descriptions already point into the
    // event it is given.
    boundEvent_ = CurrentFlowEvent();
    Instantiated();
}

MidasDecoder::~MidasDecoder() {
    // Only bindings that some element reached have a storage, and it is freed by the conversion of
    // the bank type it was made for.
    for (auto& [property, binding] : bindings_)
        if (binding.storage) ConversionOf(binding.storageType).destroy(binding.storage);
}

void MidasDecoder::setBanknames(std::vector<std::string>* names) {
    if (!names) return;
    // bindings_ is kept, so a property named again keeps its storage; unconverted_ is emptied so
    // that each bank is reported once more under the new descriptions.
    table_.clear();
    unconverted_.clear();
    const Input dummy("dummy", pf::handler<&MidasDecoder::setBankflow>(), pf::kString, kDescriptionText);
    replaceInputs(dummy, *names, kFirstDescription, 0);
    // Descriptions that arrive from now on bind properties of this event.
    boundEvent_ = CurrentFlowEvent();
}

void MidasDecoder::setBankflow(std::string* text) {
    // The handler serves only the description inputs, which start at kFirstDescription.
    if (!text || currentInput < kFirstDescription || currentInput >= static_cast<int>(inputs.size())) return;
    // operator[] makes the entry on first use, so several texts for one bank append their slots
    // instead of replacing them.
    BankEntry& entry = table_[boards::BankKey(inputs[currentInput].name)];
    const bankdecoder::BankDescription parsed = bankdecoder::ParseDescription(*text);
    // Once set to false, repeat stays false until the table is emptied.
    if (parsed.once) entry.repeat = false;
    FlowEvent& event = *CurrentFlowEvent();
    for (const std::string& slot : parsed.slots)
        entry.props.push_back(slot.empty() ? nullptr : &Bind(event, slot));
}

const MidasDecoder::BankEntry* MidasDecoder::Described(std::string_view name) const {
    auto it = table_.find(boards::BankKey(name));
    return it == table_.end() ? nullptr : &it->second;
}

MidasDecoder::Binding& MidasDecoder::Bind(FlowEvent& event, const std::string& name) {
    FlowProperty* property = &event[name];
    // Keyed by the property's address: an existing binding is returned as it stands, keeping its
    // name, storage and noted flag.
    auto [it, fresh] = bindings_.try_emplace(property);
    if (fresh) {
        it->second.property = property;
        it->second.name = name;
    }
    return it->second;
}

void MidasDecoder::AdoptProperties() {
    // Descriptions bound to this very event stay; applying "banks" again would only drop them.
    if (CurrentFlowEvent() == boundEvent_) return;
    SetInput(kBanksInput, inputs[kBanksInput].text);
}

void MidasDecoder::Decode(TMidasEvent& event) {
    bool made = false;
    boards::ForEachBank(event, [&](const boards::BankView& bank) {
        auto it = table_.find(bank.key);
        // Banks without an entry or with no slots are skipped, so Fill never sees zero slots.
        if (it != table_.end() && !it->second.props.empty() && Fill(it->second, bank)) made = true;
    });
    FlowEvent& flow = *CurrentFlowEvent();
    // On the first event that gives properties their storage, the event is sent twice: once as a
    // definition pass, then with the values.
    if (made) {
        // The receivers learn the types of the new properties first.
        flow.definitionPass = true;
        SendFlowEvent(0);
        flow.definitionPass = false;
    }
    SendFlowEvent(0);
    flow.Reset();
    // A binding is listed once per bank and slot that reached it this event, so it may be cleared
    // more than once.
    for (Binding* binding : filled_) ConversionOf(binding->storageType).clear(binding->storage);
    filled_.clear();
}

bool MidasDecoder::Fill(const BankEntry& entry, const boards::BankView& bank) {
    const Conversion& conversion = ConversionOf(bank.type);
    if (!conversion.append) {
        // insert(...).second is true only for the first bank of this key, so each unconverted bank
        // is reported once.
        if (unconverted_.insert(bank.key).second)
            Note("bank " + boards::BankKeyName(bank.key) + " of type " + boards::BankTypeText(bank.type) +
                 " is passed over: its elements convert to no property type");
        return false;
    }
    const std::size_t slots = entry.props.size();
    std::size_t count = bankdecoder::ElementCount(bank.type, bank.bytes);
    // With ".", elements beyond the slots are dropped: 10 elements and 3 slots give count 3;
    // without it all 10 are kept.
    if (!entry.repeat && count > slots) count = slots;

    // A slot that no element reaches gets no storage.
    bool made = false;
    // Only the first min(slots, count) slots get a target: with 2 elements and 3 slots, slot 2
    // stays null and makes no storage.
    targets_.assign(slots, nullptr);
    for (std::size_t s = 0; s < slots && s < count; ++s)
        if (Binding* binding = entry.props[s]) targets_[s] = StorageFor(*binding, bank, made);

    const std::size_t size = static_cast<std::size_t>(conversion.size);
    const unsigned char* end = bank.data + bank.bytes;
    // Rounds of one element per slot: 10 elements over 3 slots give rounds at 0, 3, 6, 9 with n =
    // 3, 3, 3, 1, so slot s gets elements s, s+3, s+6, s+9.
    for (std::size_t first = 0; first < count; first += slots) {
        const std::size_t n = count - first < slots ? count - first : slots;
        for (std::size_t s = 0; s < n; ++s)
            if (targets_[s]) conversion.append(targets_[s], bank.data + (first + s) * size, end);
    }
    return made;
}

void* MidasDecoder::StorageFor(Binding& binding, const boards::BankView& bank, bool& made) {
    if (!binding.storage) {
        // A property that has data but no storage of this node is fed by another node; it is
        // reported once and skipped.
        if (binding.property->data) {
            if (!binding.noted)
                Note("property " + binding.name + " holds the values of another node; the elements of bank " +
                     boards::BankKeyName(bank.key) + " for it are passed over");
            binding.noted = true;
            return nullptr;
        }
        const Conversion& conversion = ConversionOf(bank.type);
        binding.storage = conversion.create();
        binding.storageType = bank.type;
        // The property now points at this node's storage, and made requests the definition pass in
        // Decode.
        binding.property->type = conversion.pfType;
        binding.property->data = binding.storage;
        made = true;
    } else if (binding.storageType != bank.type) {
        if (!binding.noted)
            Note("property " + binding.name + " holds " + boards::BankTypeText(binding.storageType) +
                 " values; the " + boards::BankTypeText(bank.type) + " elements of bank " +
                 boards::BankKeyName(bank.key) + " for it are passed over");
        binding.noted = true;
        return nullptr;
    }
    // Listed so that Decode empties the storage after the event is sent.
    filled_.push_back(&binding);
    return binding.storage;
}

void MidasDecoder::Note(const std::string& text) {
    std::cout << GetName() << ": " << text << std::endl;
}
