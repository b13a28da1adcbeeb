#pragma once
/// midas-value: sends one element of a named bank of every MIDAS event, together with the event's
/// time stamp. The element goes out on "value" under the type code of the bank's type (the bank
/// types 1 to 10 are also the value type codes), so the node serves banks of every scalar type.

#include <pulseflow/boards/BankSightings.h>
#include <pulseflow/boards/BankWalk.h>
#include <pulseflow/core/PFBase.h>

#include <cstdint>
#include <string>

class TMidasEvent;

class MidasValue : public PFBase {
public:
    enum : int { kTimeOutput = 0, kValueOutput = 1 };

    explicit MidasValue(const std::string& name);
    ~MidasValue() override;

    /// Handler of "event": for every bank of the wanted name (every bank when none is set), sends
    /// the time stamp on "time" and the element at the index on "value", after changing the type
    /// of "value" to the bank's type when it differs. Banks without such an element send nothing.
    void processEvent(TMidasEvent* event);
    /// Handler of "bank": the first four characters name the bank; an empty name means every bank.
    void setBankname(char* name);
    /// Handler of "index": the element's index in the bank.
    void setIndex(int* index);
    /// Warns when the wanted bank was in no event of the run.
    void Stop() override;

    /// The wanted bank as its key (boards::BankKey), 0 for every bank.
    std::uint32_t BankName() const { return bank_; }
    int Index() const { return index_; }

private:
    /// The address to send for the element of `bank` at the index, or null (with a message the
    /// first time) when the bank has no such element or no type that a value can have.
    void* Element(const boards::BankView& bank);
    void Note(bool& noted, const std::string& text);

    std::uint32_t bank_ = 0;
    int index_ = 0;
    int time_ = 0;
    /// The element, when it cannot be sent where it lies in the bank: a BOOL, or data not aligned
    /// for its type.
    alignas(8) unsigned char copy_[8] = {};
    bool flag_ = false;
    bool notedType_ = false;
    bool notedIndex_ = false;
    boards::BankSightings sightings_;
};
