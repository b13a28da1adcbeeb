#pragma once
/// v1190-decoder: turns the hits of V1190 TDC modules in one MIDAS bank into the flow-event
/// properties "TDCChannel", "TDCValue" and "TDCEdge", sorted by time, earliest first.
///
/// Options for set-ups that the plain reading does not serve: "fullWidth" reads the 128 channels
/// and 19-bit times of a V1190A and publishes 32-bit times; "moduleMarker" tells apart the modules
/// that share the bank and adds "TDCModule"; "referenceChannel" makes every module's times
/// relative to its hit on that channel.

#include <pulseflow/boards/BankDecoder.h>
#include <pulseflow/boards/RunNote.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class V1190Decoder : public boards::BankDecoder {
public:
    explicit V1190Decoder(const std::string& name);

    /// Creates the properties on the current flow event; a run begins.
    void Init() override;
    void Reset() override;

    /// Handler of "fullWidth".
    void setFullWidth(bool* on);
    /// Handler of "referenceChannel"; negative: none.
    void setReferenceChannel(int* channel);

    const std::vector<short>& Channels() const { return channels_; }
    /// The published times without "fullWidth".
    const std::vector<short>& Times() const { return times_; }
    /// The published times with "fullWidth".
    const std::vector<int>& WideTimes() const { return wideTimes_; }
    const std::vector<short>& Edges() const { return edges_; }
    /// Each hit's module; filled only while modules are numbered.
    const std::vector<short>& ModuleList() const { return modules_; }

private:
    struct Hit {
        std::int32_t time;
        short channel;
        short edge;
        short module;
        std::uint32_t word;
    };

    void ClearValues() override;
    void DecodeWords(const boards::BankWords& words) override;
    /// Makes each module's times relative to its first hit on the reference channel.
    void SubtractReference();
    void Publish();
    /// Without "fullWidth": notes `hit` when the plain reading misrepresents it (its channel or time
    /// needs bit 25 or 18, or its time does not fit 16 signed bits); true when it did.
    bool NoteMisfit(const Hit& hit);

    bool fullWidth_ = false;
    int referenceChannel_ = -1;

    std::vector<short> channels_;
    /// Times as published without "fullWidth": reduced to 16 signed bits.
    std::vector<short> times_;
    std::vector<int> wideTimes_;
    std::vector<short> edges_;
    std::vector<short> modules_;

    /// The hits of the current bank, in bank order until they are sorted.
    std::vector<Hit> hits_;
    std::vector<Hit> sortBuffer_;
    /// Per module of the current bank: the reference time, or none yet.
    std::unordered_map<short, std::int32_t> references_;

    boards::RunNote fitNote_;
    boards::RunNote referenceNote_;
    boards::GeoWatch geos_;
};
