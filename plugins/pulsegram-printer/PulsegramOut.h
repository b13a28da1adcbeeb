#pragma once
/// pulsegram-printer: prints the header lines of every Pulsegram it receives.

#include <pulseflow/core/PFBase.h>

#include <string>

class Pulsegram;

class PulsegramOut : public PFBase {
public:
    explicit PulsegramOut(const std::string& name);
    ~PulsegramOut() override;

    /// Pulsegram::Print("") on the Pulsegram; a null pointer prints nothing.
    void printVF(Pulsegram* pulsegram);
};
