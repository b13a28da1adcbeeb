#pragma once
/// The VF48 banks of a MIDAS event: selection by name pattern, reassembly of the channel groups and
/// the split into module events. Shared by the nodes that read VF48 banks.

#include <pulseflow/vf48/BankPattern.h>
#include <pulseflow/vf48/Reassembler.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMidasEvent;

namespace vf48 {

class BankReader {
public:
    /// Decodes one module event from `count` words; `module` is the number read from the bank name,
    /// or -1 for a pattern without one. Returns the number of words consumed.
    using DecodeFn = std::function<int(std::uint32_t* words, int count, int module)>;

    /// Where numbered banks are reassembled: over their own data in the MIDAS event, or in a copy
    /// that leaves the event as it is.
    enum class Reassembly { kInPlace, kCopy };

    explicit BankReader(Reassembly reassembly = Reassembly::kInPlace) : reassembly_(reassembly) {}

    /// Input description of a "bank" parameter that sets the pattern.
    static constexpr const char* kBankDescription =
        "Four-characters MIDAS bank name. If the module number is encoded in the bank name, use %nd (dec) "
        "or %nx (hex) with n = number of digits. \"WF%2d\", for instance.";

    void SetPattern(const char* name) { pattern_.Set(name); }
    const BankPattern& pattern() const { return pattern_; }

    /// Reassembles `count` words of one bank in place and returns the new count. A bank beyond
    /// Reassembler::kMaxWords is cut to that length, with a line from `node` on standard output.
    int Reassemble(std::uint32_t* words, int count, const std::string& node);

    /// Hands every module event of the matching banks of `event` to `decode`, in bank order.
    /// Numbered banks (a pattern with an encoding) need a module number of 0 to 15, else the line
    /// "<invalidLabel>: Invalid module number, N" is written and the bank skipped; they are
    /// reassembled and then decoded event by event until their words are used up. Banks of a
    /// pattern without an encoding give one event, from their second word on. Data off a word
    /// boundary are worked on in an aligned copy; with Reassembly::kInPlace the reassembled words
    /// are written back into the event.
    /// `node` starts the notes about banks that are not whole words.
    void Walk(TMidasEvent& event, const std::string& node, const std::string& invalidLabel,
              const DecodeFn& decode);

    /// Bytes of the banks handed on (matching, with a valid module number) since the last call.
    std::size_t TakeBytesRead() {
        const std::size_t bytes = bytesRead_;
        bytesRead_ = 0;
        return bytes;
    }

private:
    void WalkBank(const char* name, char* data, int bytes, const std::string& node,
                  const std::string& invalidLabel, const DecodeFn& decode);

    Reassembly reassembly_;
    BankPattern pattern_;
    Reassembler reassembler_;
    std::vector<std::uint32_t> copy_; ///< the words worked on when not in the event itself
    std::size_t bytesRead_ = 0;
};

} // namespace vf48
