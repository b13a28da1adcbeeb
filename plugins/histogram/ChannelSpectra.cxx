/*
 * Turns a "VALUE by KEY [KEY2]" spec into one histogram per distinct key value. Fill reads the
 * value and key properties row by row through ElementRows and creates a member through the
 * caller's Maker the first time its key appears. Forget drops the members and resets the three
 * counters.
 */
#include "ChannelSpectra.h"

#include <cmath>
#include <sstream>

namespace histo {

// Needs 3 or 4 whitespace-separated words with "by" second, and writes `spec` only when they pass.
std::string ChannelSpec::Parse(const std::string& text, ChannelSpec& spec) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    if (w.size() < 3 || w.size() > 4 || w[1] != "by")
        return "write VALUE by KEY, or VALUE by KEY1 KEY2 (ADCValue by ADCModule ADCChannel)";
    spec.value = w[0];
    spec.keys.assign(w.begin() + 2, w.end());
    return {};
}

std::string ChannelSpec::group() const {
    std::string g = value + " by";
    for (const std::string& k : keys) g += " " + k;
    return g;
}

// For keys ADCModule ADCChannel and k = {3, 7} this gives "ADCValue[ADCModule=3,ADCChannel=7]";
// `k` must hold one entry per key.
std::string ChannelSpectra::MemberName(const std::int64_t* k) const {
    std::string name = spec_.value + "[";
    for (std::size_t i = 0; i < spec_.keys.size(); ++i)
        name += (i ? "," : "") + spec_.keys[i] + "=" + std::to_string(k[i]);
    return name + "]";
}

void ChannelSpectra::Fill(const FlowProperty& value, const std::vector<const FlowProperty*>& keys,
                          const Maker& make) {
    props_.assign(1, &value);
    props_.insert(props_.end(), keys.begin(), keys.end());
    std::size_t unpaired = 0;
    const std::size_t rows = rows_.Read(props_, unpaired);
    unpaired_ += unpaired;
    for (std::size_t r = 0; r < rows; ++r) {
        std::int64_t k[2] = {0, 0};
        bool whole = true;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const double v = rows_.at(i + 1, r);
            // NaN, a fraction or a magnitude of 2^31 or more marks the whole row unkeyed.
            whole = whole && std::fabs(v) < 2147483648.0 && v == std::floor(v);
            if (whole) k[i] = static_cast<std::int64_t>(v);
        }
        if (!whole) {
            ++unkeyed_;
            continue;
        }
        // With one key, k[1] stays 0; keys (3, 7) become 3 * 2^32 + 7.
        const std::int64_t key = k[0] * (std::int64_t(1) << 32) + k[1];
        auto it = members_.find(key);
        if (it == members_.end()) {
            // Only new keys are refused at the cap; rows of existing members still fill.
            if (members_.size() >= kMaxMembers) {
                ++beyond_;
                continue;
            }
            pfhisto::Histogram1D* h = make(MemberName(k));
            h->group = spec_.group();
            it = members_.emplace(key, h).first;
        }
        it->second->Fill(rows_.at(0, r));
    }
}

void ChannelSpectra::Forget() {
    members_.clear();
    unkeyed_ = beyond_ = unpaired_ = 0;
}

} // namespace histo
