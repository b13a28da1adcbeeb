#pragma once
/// bank-decoder: turns the banks of MIDAS events into flow-event properties as short descriptions
/// say, one per bank, without knowing the boards (see BankDescription.h for the syntax). The
/// property type follows the bank type (BankConversion.h). A chaining decoder: it announces its
/// flow event to new receivers and can fill an event adopted from an upstream decoder.

#include <pulseflow/boards/BankDecoder.h>
#include <pulseflow/boards/BankWalk.h>
#include <pulseflow/core/FlowEvent.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TMidasEvent;

class MidasDecoder : public boards::BankDecoder {
public:
    /// Inputs 0 to 2; the description inputs follow from index kFirstDescription on.
    enum : int { kFlowEventInput = 0, kEventInput = 1, kBanksInput = 2, kFirstDescription = 3 };

    /// A property that descriptions bind, with the storage this node gave it.
    struct Binding {
        FlowProperty* property = nullptr;
        std::string name;
        /// The storage, made when the first element reaches the property; null before.
        void* storage = nullptr;
        /// The bank type the storage holds; elements of banks of other types are passed over.
        std::uint32_t storageType = 0;
        /// A message about this property was written.
        bool noted = false;
    };

    /// One described bank.
    struct BankEntry {
        /// True: the slots repeat over all elements; false: at most one element per slot.
        bool repeat = true;
        /// The slots in description order; null skips the slot's elements.
        std::vector<Binding*> props;
    };

    explicit MidasDecoder(const std::string& name);
    /// Frees the storages this node made.
    ~MidasDecoder() override;

    /// Handler of "banks": empties the description table and makes one description input per
    /// name, from index kFirstDescription on.
    void setBanknames(std::vector<std::string>* names);
    /// Handler of the description inputs: appends the description to the bank that the first
    /// four characters of the delivering input's name (`currentInput`) name.
    void setBankflow(std::string* description);

    /// The entry of the bank `name`, or null when it is not described.
    const BankEntry* Described(std::string_view name) const;

private:
    /// Per event: fills the properties from the described banks, sends the flow event (first in
    /// a definition pass when a property got its storage), resets it and empties the storages.
    void Decode(TMidasEvent& event) override;
    /// On an adopted event: applies the stored "banks" text again, which empties the table and
    /// remakes the description inputs, unless the descriptions are bound to this event already.
    void AdoptProperties() override;

    Binding& Bind(FlowEvent& event, const std::string& name);
    /// Appends the elements of one bank to its slots; true when a storage was made.
    bool Fill(const BankEntry& entry, const boards::BankView& bank);
    /// The storage that takes elements of a bank of `type` for `binding`, made if needed (sets
    /// `made`); null when the property is fed otherwise.
    void* StorageFor(Binding& binding, const boards::BankView& bank, bool& made);
    void Note(const std::string& text);

    std::map<std::uint32_t, BankEntry> table_;
    /// Every property bound so far, by its address in its flow event; kept when the table is
    /// emptied, so that a property keeps its storage.
    std::map<FlowProperty*, Binding> bindings_;
    /// The event the table's descriptions are bound to.
    FlowEvent* boundEvent_ = nullptr;
    /// Per bank: the storage of each slot (null: skipped), and the storages filled this event.
    std::vector<void*> targets_;
    std::vector<Binding*> filled_;
    /// Banks whose type is not converted, reported once.
    std::set<std::uint32_t> unconverted_;
};
