#pragma once
/// Flow events: per-event records of named, typed properties that decoders fill and pass on.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class formulaParser;

/// An object that can describe itself as text.
class stringstore {
public:
    virtual std::string str() = 0;

protected:
    ~stringstore() = default;
};

/// Bins of a property: `bins` equal bins from `min` to `max`, or explicit `edges` when not empty.
struct FlowBinning {
    double min = 0;
    double max = 0;
    int32_t bins = 0;
    std::vector<double> edges;

    FlowBinning() = default;
    /// Lower bound, upper bound, number of bins.
    FlowBinning(double lower, double upper, int32_t nbins) : min(lower), max(upper), bins(nbins) {}

    /// True when the binning can be histogrammed: two or more increasing edges, or at least one bin
    /// over a non-empty, finite range.
    bool usable() const;
};

/// One named value of a flow event. `data` points to a value owned by the node that made the
/// property; `type` (a pf_type code) says what it points to.
struct FlowProperty {
    std::string hostName;  ///< host-owned text
    std::string hostLabel; ///< host-owned short label (the DRAGON decoder writes it)
    int binned = 0;        ///< non-zero: the printer shows the binning before the value
    int type = 18;
    FlowBinning binning;
    void* data = nullptr;
    formulaParser* formula = nullptr;
    int hostWord = 0; ///< set by FlowEvent::SetBinnings(): 1 when `binning` is usable

    FlowProperty() = default;
    FlowProperty(int pftype, const FlowBinning& b, void* value) : type(pftype), binning(b), data(value) {}
};

/// A set of properties ordered by name. It never owns the values its properties point to.
class FlowEvent final : public stringstore {
public:
    std::map<std::string, FlowProperty> properties;
    std::string text;
    bool definitionPass = false;

    FlowEvent();

    /// The property of that name, inserted as a default property when absent. The address stays
    /// valid while the entry exists.
    FlowProperty& operator[](const std::string& name) { return properties[name]; }

    auto begin() { return properties.begin(); }
    auto end() { return properties.end(); }
    auto begin() const { return properties.begin(); }
    auto end() const { return properties.end(); }

    /// Prints the event into `text` and returns it.
    std::string str() override;

    /// Prepares the event for a refill; every property entry is kept.
    void Reset();

    /// Called once after a node made its properties: marks (in each property's host word) which
    /// binnings can be histogrammed.
    void SetBinnings();

    /// The property named by `path` ("name" or "outer/inner/..." through nested flow events), or
    /// null. A name that is not found is reported on standard output.
    FlowProperty* GetProperty(std::string path);
};

class PFBase;

/// Delivers `event` to input `input` of `receiver` with its definition pass set, then clears it:
/// how a node that owns a flow event announces the event's layout to a newly wired receiver.
void AnnounceFlowEvent(FlowEvent& event, PFBase* receiver, int input);

/// The event printer.
std::ostream& operator<<(std::ostream& os, const FlowEvent& event);
/// The property printer.
std::ostream& operator<<(std::ostream& os, const FlowProperty& property);
/// The binning printer.
std::ostream& operator<<(std::ostream& os, const FlowBinning& binning);

/// The vector printer: every element in a field of width 4, followed by one blank.
void VectorToStream(const std::vector<short>& v, std::ostream& os);
void VectorToStream(const std::vector<int>& v, std::ostream& os);
void VectorToStream(const std::vector<uint64_t>& v, std::ostream& os);
void VectorToStream(const std::vector<float>& v, std::ostream& os);
void VectorToStream(const std::vector<double>& v, std::ostream& os);
void VectorToStream(const std::vector<std::string>& v, std::ostream& os);
