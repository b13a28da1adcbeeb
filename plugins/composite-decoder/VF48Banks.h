#pragma once
/// The VF48 banks of a combined set-up: banks named by a pattern that carries the module number,
/// each reassembled and decoded into one entry per channel.

#include <pulseflow/vf48/BankReader.h>
#include <pulseflow/vf48/GroupBuffer.h>

#include <cstdint>
#include <string>
#include <vector>

class TMidasEvent;

namespace composite {

/// The channels of the VF48 banks of one event; entry i of every vector belongs to one channel.
struct VF48Channels {
    std::vector<short> moduleIndex; ///< index of the channel's module in the event's list of modules
    std::vector<short> channel;     ///< 48 x module number + channel within the module
    std::vector<std::vector<short>> signal;
    std::vector<short> time;             ///< peak time after the module's time stamp; 0 without one
    std::vector<std::int32_t> timestamp; ///< low 32 bits of the module's 48-bit time stamp
    std::vector<short> pulseHeight;
    std::vector<short> charge;
    std::vector<float> pedestal;
    std::vector<short> width;

    /// Empties every vector.
    void clear();
};

class VF48Banks {
public:
    /// Banks named by `pattern`, "WFA%1d" for instance: "WFA" followed by one decimal digit of the
    /// module number.
    explicit VF48Banks(const char* pattern);

    /// Decodes, in bank order, every module event of the banks of `event` whose name fits the
    /// pattern, into `out`, which is emptied at the first of them; each bank is reassembled in a
    /// copy, so the event stays as it is. A module number above 15 writes "VFDecoder: Invalid module
    /// number, " and the number, and its bank is skipped. The module numbers are listed in the order
    /// they first appear; a channel's module index is the position of its module in that list.
    /// Returns the number of module events decoded; with none, `out` stays as it was.
    int Decode(TMidasEvent& event, VF48Channels& out, const std::string& node);

    const vf48::BankPattern& pattern() const { return reader_.pattern(); }

private:
    /// Moves the hits of the module event just decoded into `out`.
    void TakeHits(short moduleIndex, VF48Channels& out);

    vf48::BankReader reader_{vf48::BankReader::Reassembly::kCopy};
    /// Hits by module time base: a window of 0 gathers exactly the hits of one time stamp.
    vf48::GroupBuffer hits_;
    std::vector<int> modules_; ///< the modules of the event, in order of first appearance
};

} // namespace composite
