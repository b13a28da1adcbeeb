// midas-event-printer: writes a readable description of every MIDAS event it receives.
#pragma once

#include <pulseflow/core/PFBase.h>

#include <string>

class MidasEventOut : public PFBase {
public:
    explicit MidasEventOut(const std::string& name);
    ~MidasEventOut() override;

    /// Prints the event (a TMidasEvent) with the current option; a null event is ignored.
    void printEvent(void* event);
    /// 'a' (bank values) or 'b' (bank list) by the first character; anything else turns the
    /// option off. A null text leaves it as it is.
    void setOption(char* text);

    char Option() const { return option_; }

private:
    char option_ = 0;
};
