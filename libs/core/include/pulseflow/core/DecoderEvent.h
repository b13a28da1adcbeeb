#pragma once
/// The flow event a decoder fills and sends: its own, made with the decoder and freed with it, or
/// one adopted through the decoder's alternative flow-event input, so that several decoders fill
/// one shared event. It also remembers on which event the decoder's properties were last made.

#include <pulseflow/core/FlowEvent.h>

#include <memory>

class DecoderEvent {
public:
    DecoderEvent() : own_(std::make_unique<FlowEvent>()), current_(own_.get()) {}
    DecoderEvent(const DecoderEvent&) = delete;
    DecoderEvent& operator=(const DecoderEvent&) = delete;

    /// The event that is filled and sent; never null.
    FlowEvent* Current() const { return current_; }

    /// Makes `event` the current one; it stays its creator's and is never freed here. False, with
    /// nothing changed, for a null event. The caller then (re)makes its properties on it.
    bool Adopt(FlowEvent* event) {
        if (!event) return false;
        current_ = event;
        return true;
    }

    /// True when the decoder's properties have not been made on the current event yet.
    bool NeedsInit() const { return initialised_ != current_; }

    /// The current event, recorded as the one that holds the decoder's properties; a decoder's
    /// Init() calls it first and then makes its properties on the result.
    FlowEvent& BeginInit() {
        initialised_ = current_;
        return *current_;
    }

private:
    std::unique_ptr<FlowEvent> own_;
    FlowEvent* current_;
    FlowEvent* initialised_ = nullptr;
};
