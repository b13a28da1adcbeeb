#pragma once
/// event-header: the header of each MIDAS event (time stamp, serial number, event id, trigger mask)
/// as flow-event properties, so that values can be histogrammed against time or numbered. Like the
/// chaining decoders it adopts an event announced to it, so that one flow event carries both the
/// header and the banks that other decoders add.

#include <pulseflow/boards/BankDecoder.h>

#include <cstdint>
#include <string>

class TMidasEvent;

class EventHeaderDecoder : public boards::BankDecoder {
public:
    explicit EventHeaderDecoder(const std::string& name);

    /// Makes EventTime (uint32, seconds since 1970, UTC), EventSerial (uint32), EventId and
    /// TriggerMask (uint16) on the current flow event.
    void Init() override;

    std::uint32_t time() const { return time_; }

private:
    /// Copies the header and sends the flow event, whatever banks the event holds.
    void Decode(TMidasEvent& event) override;

    std::uint32_t time_ = 0;
    std::uint32_t serial_ = 0;
    std::uint16_t id_ = 0;
    std::uint16_t mask_ = 0;
};
