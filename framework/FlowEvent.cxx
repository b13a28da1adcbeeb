/*
 * Prints flow events and their properties, checks binnings, and resolves slash-separated property
 * paths through nested flow events. A property holds a type code and an untyped pointer to storage
 * that lives in the producing node, and the printer casts that pointer according to the code. A
 * thread-local stack of the events being printed lets an event that contains itself be named
 * instead of printed again. AnnounceFlowEvent delivers an event with definitionPass set, and
 * during that pass the printer writes type names instead of values.
 */
#include "FlowEvent.h"

#include "PFBase.h"
#include "formulaParser.h"
#include "pf_type.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

// Each element is padded to width four and followed by a space: {1, 23} prints as "   1   23 ".
template <class T> void PrintVector(const std::vector<T>& v, std::ostream& os) {
    for (const T& x : v) os << std::setw(4) << x << " ";
}

} // namespace

void VectorToStream(const std::vector<short>& v, std::ostream& os) {
    PrintVector(v, os);
}
void VectorToStream(const std::vector<int>& v, std::ostream& os) {
    PrintVector(v, os);
}
void VectorToStream(const std::vector<uint64_t>& v, std::ostream& os) {
    PrintVector(v, os);
}
void VectorToStream(const std::vector<float>& v, std::ostream& os) {
    PrintVector(v, os);
}
void VectorToStream(const std::vector<double>& v, std::ostream& os) {
    PrintVector(v, os);
}
void VectorToStream(const std::vector<std::string>& v, std::ostream& os) {
    PrintVector(v, os);
}

// With edges, there must be at least two, all finite and strictly increasing, so {0, 1, 1} fails
// on the equal pair. Without edges, bins must be positive and min and max finite with max > min.
bool FlowBinning::usable() const {
    if (!edges.empty()) {
        if (edges.size() < 2) return false;
        for (size_t i = 0; i < edges.size(); ++i) {
            if (!std::isfinite(edges[i])) return false;
            if (i > 0 && !(edges[i] > edges[i - 1])) return false;
        }
        return true;
    }
    return bins > 0 && std::isfinite(min) && std::isfinite(max) && max > min;
}

// Explicit edges are printed separated by spaces; otherwise min, max and bins. Either form ends
// with a newline, which the property printer relies on before "Value:".
std::ostream& operator<<(std::ostream& os, const FlowBinning& b) {
    if (!b.edges.empty()) {
        for (size_t i = 0; i < b.edges.size(); ++i) os << (i ? " " : "") << b.edges[i];
    } else {
        os << "Min: " << b.min << ", Max: " << b.max << ", Bins: " << b.bins;
    }
    return os << "\n";
}

namespace {

/// The flow events being printed, outermost first: an event that holds itself, directly or through
/// other events, is printed once and then only named, instead of recursing without end.
thread_local std::vector<const FlowEvent*> gPrinting;

void PrintNested(std::ostream& os, const FlowEvent& nested) {
    // Only events that are still open on this thread's stack are caught, so the same event
    // appearing twice side by side is printed both times.
    if (std::find(gPrinting.begin(), gPrinting.end(), &nested) != gPrinting.end()) {
        os << "(an enclosing FlowEvent)\n";
        return;
    }
    os << nested;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const FlowProperty& p) {
    // The binning header is written even when data is null, so a binned property without storage
    // prints only its binning.
    if (p.binned) os << "\nBinning: " << p.binning << "Value:\t";
    if (!p.data) return os;
    const void* d = p.data;
    switch (p.type) {
    case pf::kUInt16:
        os << *static_cast<const uint16_t*>(d);
        break;
    case pf::kShort:
        os << *static_cast<const int16_t*>(d);
        break;
    case pf::kUInt32:
        os << *static_cast<const uint32_t*>(d);
        break;
    case pf::kInt:
        os << *static_cast<const int32_t*>(d);
        break;
    case pf::kBool:
        // Bools are written as 1 or 0 whatever the stream's boolalpha setting is.
        os << (*static_cast<const bool*>(d) ? 1 : 0);
        break;
    case pf::kFloat:
        os << *static_cast<const float*>(d);
        break;
    case pf::kDouble:
        os << *static_cast<const double*>(d);
        break;
    case pf::kUInt64:
        os << *static_cast<const uint64_t*>(d);
        break;
    case pf::kCString:
        // For kCString the pointer addresses the characters themselves, not a std::string.
        os << static_cast<const char*>(d);
        break;
    case pf::kString:
        os << *static_cast<const std::string*>(d);
        break;
    case pf::kVectorShort:
        VectorToStream(*static_cast<const std::vector<short>*>(d), os);
        break;
    case pf::kVectorInt:
        VectorToStream(*static_cast<const std::vector<int>*>(d), os);
        break;
    case pf::kVectorUInt64:
        VectorToStream(*static_cast<const std::vector<uint64_t>*>(d), os);
        break;
    case pf::kVectorFloat:
        VectorToStream(*static_cast<const std::vector<float>*>(d), os);
        break;
    case pf::kVectorDouble:
        VectorToStream(*static_cast<const std::vector<double>*>(d), os);
        break;
    case pf::kVectorString:
        VectorToStream(*static_cast<const std::vector<std::string>*>(d), os);
        break;
    case pf::kFlowEvent:
        os << "\n";
        PrintNested(os, *static_cast<const FlowEvent*>(d));
        break;
    // Codes without a case here, such as kByte or kVectorBool, print no value.
    default:
        break;
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, const FlowEvent& event) {
    // The Pop guard's destructor removes this event again even if a write throws, so the stack
    // stays matched to the nesting.
    gPrinting.push_back(&event);
    struct Pop {
        ~Pop() { gPrinting.pop_back(); }
    } pop;
    for (const auto& [name, p] : event.properties) {
        os << name << ":\t";
        // In the definition pass, plain properties show their type name, and nested events are
        // still followed so their layout is shown too.
        if (event.definitionPass) {
            if (p.type == pf::kFlowEvent) {
                os << "FlowEvent: \n";
                if (p.data) PrintNested(os, *static_cast<const FlowEvent*>(p.data));
            } else {
                os << pf::PrinterTypeName(p.type);
            }
        } else if (p.formula && !p.formula->eval()) {
            os << p.formula->text;
        } else {
            os << p;
        }
        os << "\n";
    }
    return os;
}

FlowEvent::FlowEvent() {
    Reset();
}

// Caches the printout in text as well as returning it.
std::string FlowEvent::str() {
    std::ostringstream os;
    os << *this;
    text = os.str();
    return text;
}

void FlowEvent::Reset() {
    // Values live in the producing node; only the cached printout belongs to the event.
    text.clear();
}

void FlowEvent::SetBinnings() {
    // hostWord becomes 1 only for a binning that passes usable(), and 0 otherwise.
    for (auto& [name, p] : properties) p.hostWord = p.binning.usable() ? 1 : 0;
}

// For "a/b/c", it finds a in this event, requires a to be a flow event with data, looks up b
// inside it, and so on. A missing name prints a message and gives nullptr, while a non-event step
// gives nullptr silently. An empty segment is looked up as the name "".
FlowProperty* FlowEvent::GetProperty(std::string path) {
    FlowEvent* event = this;
    FlowProperty* found = nullptr;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (found) {
            if (found->type != pf::kFlowEvent || !found->data) return nullptr;
            event = static_cast<FlowEvent*>(found->data);
        }
        auto it = event->properties.find(name);
        if (it == event->properties.end()) {
            std::cout << "FlowProperty " << name << " not found." << std::endl;
            return nullptr;
        }
        found = &it->second;
        if (slash == std::string::npos) return found;
        start = slash + 1;
    }
}

// definitionPass is true only for the duration of Deliver, so a receiver sees the flag set during
// this one call.
void AnnounceFlowEvent(FlowEvent& event, PFBase* receiver, int input) {
    event.definitionPass = true;
    PFBase::Deliver(receiver, input, &event);
    event.definitionPass = false;
}
