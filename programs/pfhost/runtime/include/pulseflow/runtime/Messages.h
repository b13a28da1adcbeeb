#pragma once
/// Where a piece of pfhost tells the user what it does: lines on a stream that the caller gives,
/// each after the prefix that the caller chooses (the command the user ran: "pfhost batch: ").

#include <ostream>
#include <string>
#include <utility>

namespace pfhost {

class Messages {
public:
    Messages(std::ostream& out, std::string prefix) : out_(&out), prefix_(std::move(prefix)) {}

    /// The stream with the prefix written: `messages() << "text" << std::endl` writes one line.
    std::ostream& operator()() const { return *out_ << prefix_; }
    /// The stream itself, for what is not a line of its own (a progress line redrawn in place).
    std::ostream& stream() const { return *out_; }
    const std::string& prefix() const { return prefix_; }

private:
    std::ostream* out_;
    std::string prefix_;
};

} // namespace pfhost
