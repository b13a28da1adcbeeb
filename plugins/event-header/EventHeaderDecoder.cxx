/*
 * Exposes the four header fields of each MIDAS event as flow-event properties bound to members:
 * Init registers them once, and Decode overwrites the members and sends the event on output 0.
 */
#include "EventHeaderDecoder.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/midas/TMidasEvent.h>

EventHeaderDecoder::EventHeaderDecoder(const std::string& name) : BankDecoder(name, Adoption::kChaining) {
    description =
        "The header of each MIDAS event (time stamp, serial number, id, trigger mask) as FlowProperties";
    AddFlowEventInput("fevent");
    AddEventInput();
    outputs.emplace_back("fevent", pf::kFlowEvent,
                         "The FlowEvent with EventTime, EventSerial, EventId, TriggerMask");
    Instantiated();
}

void EventHeaderDecoder::Init() {
    FlowEvent& event = BeginProperties();
    // Each property points at a member, so what Decode stores in the members is what the sent flow
    // event carries.
    event["EventTime"] = FlowProperty(pf::kUInt32, FlowBinning(), &time_);
    event["EventSerial"] = FlowProperty(pf::kUInt32, FlowBinning(), &serial_);
    event["EventId"] = FlowProperty(pf::kUInt16, FlowBinning(0, 16, 16), &id_);
    event["TriggerMask"] = FlowProperty(pf::kUInt16, FlowBinning(0, 16, 16), &mask_);
    event.SetBinnings();
}

void EventHeaderDecoder::Decode(TMidasEvent& event) {
    EnsureProperties();
    CurrentFlowEvent()->Reset();
    time_ = event.GetTimeStamp();
    serial_ = event.GetSerialNumber();
    id_ = event.GetEventId();
    mask_ = event.GetTriggerMask();
    SendFlowEvent(0);
}
