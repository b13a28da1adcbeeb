#pragma once
/// Per-channel spectra of the histogram node: "ADCValue by ADCChannel" makes one histogram of
/// ADCValue per value of ADCChannel ("ADCValue by ADCModule ADCChannel": per module and channel),
/// all of them one group of the gallery.

#include "ElementRows.h"
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/histo/Histogram.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace histo {

struct ChannelSpec {
    std::string value;
    std::vector<std::string> keys; ///< one or two
    /// Parses "VALUE by KEY [KEY2]"; empty, or why it cannot be used.
    static std::string Parse(const std::string& text, ChannelSpec& spec);
    /// The group's name: "VALUE by KEY [KEY2]".
    std::string group() const;
};

class ChannelSpectra {
public:
    /// Makes (or finds) the histogram of a member, given its name.
    using Maker = std::function<pfhisto::Histogram1D*(const std::string& name)>;
    /// No group has more members than this; values of further keys are counted (beyond()).
    static constexpr std::size_t kMaxMembers = 4096;

    explicit ChannelSpectra(ChannelSpec spec) : spec_(std::move(spec)) {}

    /// Fills the values of one event: `value` and `keys` (numeric, with data) element by element.
    void Fill(const FlowProperty& value, const std::vector<const FlowProperty*>& keys, const Maker& make);
    /// Forgets the histograms (they were removed by their owner).
    void Forget();

    const ChannelSpec& spec() const { return spec_; }
    /// The name of the member for key values k[0] (and k[1]).
    std::string MemberName(const std::int64_t* k) const;
    std::size_t members() const { return members_.size(); }
    /// Values whose key was NaN or not a whole number, and values beyond kMaxMembers members.
    std::uint64_t unkeyed() const { return unkeyed_; }
    std::uint64_t beyond() const { return beyond_; }
    /// Elements without a partner (the properties differed in length).
    std::uint64_t unpaired() const { return unpaired_; }

private:
    ChannelSpec spec_;
    ElementRows rows_;
    std::vector<const FlowProperty*> props_;
    std::unordered_map<std::int64_t, pfhisto::Histogram1D*> members_;
    std::uint64_t unkeyed_ = 0, beyond_ = 0, unpaired_ = 0;
};

} // namespace histo
