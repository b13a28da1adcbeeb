#pragma once
/// A note that a decoder writes to standard error at most once per run, for conditions that may
/// repeat in every event (data that an option would read better), so that standard output keeps
/// exactly what the decoder writes without options.

#include <iostream>
#include <string>

namespace boards {

class RunNote {
public:
    /// Lets the note be written again; decoders call it when a run begins (Init(), Reset()).
    void Rearm() { written_ = false; }
    /// True until Write() ran since the last Rearm().
    bool Due() const { return !written_; }
    /// Writes "NODE: TEXT" as one line to standard error, unless it was written in this run.
    void Write(const std::string& node, const std::string& text) {
        if (written_) return;
        written_ = true;
        std::cout.flush();
        std::cerr << node << ": " << text << std::endl;
    }

private:
    bool written_ = false;
};

} // namespace boards
