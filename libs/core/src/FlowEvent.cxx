/*
 * Prints flow events and their properties, checks binnings, and resolves slash-separated property
 * paths through nested events. Printing an event pushes it onto a thread-local stack, so an event
 * that contains itself is named once instead of being printed again. AnnounceFlowEvent sets
 * definitionPass only while it delivers the event, and printing in that pass shows each property's
 * type name instead of its value. str() keeps the printout in text, and Reset() clears it.
 */
#include <pulseflow/core/FlowEvent.h>

#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>
#include <pulseflow/formula/formulaParser.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

// Each item is right-aligned in at least four characters and followed by a space, so {1, 23}
// prints "   1   23 ".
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

// Explicit edges win over min/max/bins. They need at least two values, all finite and strictly
// increasing, so {0, 1, 1} fails at the repeated 1. Without edges, a uniform binning needs a
// positive bin count and a finite max above a finite min.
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

// The trailing newline lets the property printer write "Value:" on the next line straight after
// the binning.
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
    // Events still being printed are on gPrinting, so finding this one there means it encloses the
    // current printout.
    if (std::find(gPrinting.begin(), gPrinting.end(), &nested) != gPrinting.end()) {
        os << "(an enclosing FlowEvent)\n";
        return;
    }
    os << nested;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const FlowProperty& p) {
    if (p.binned) os << "\nBinning: " << p.binning << "Value:\t";
    // Only the types with a printer name have a printed value; a nested event prints itself.
    pf::Visit(p.type, static_cast<const void*>(p.data), [&os](const auto& entry, const auto* v) {
        using E = std::decay_t<decltype(entry)>;
        using T = typename E::type;
        if constexpr (E::code == pf::kFlowEvent) {
            os << "\n";
            PrintNested(os, *v);
        } else if constexpr (E::code == pf::kCString) {
            os << v;
        } else if constexpr (requires { VectorToStream(*v, os); }) {
            // Vector types print only when their printer name is non-empty, matching the types
            // PrinterTypeName lists.
            if (*entry.printer) VectorToStream(*v, os);
        } else if constexpr (std::is_same_v<T, bool>) {
            // A bool always prints as 0 or 1, even when it has no printer name.
            os << (*v ? 1 : 0);
        } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
            if (*entry.printer) os << *v;
        }
    });
    return os;
}

std::ostream& operator<<(std::ostream& os, const FlowEvent& event) {
    // The Pop guard's destructor removes the entry even if writing throws, so gPrinting stays
    // balanced for later printouts on this thread.
    gPrinting.push_back(&event);
    struct Pop {
        ~Pop() { gPrinting.pop_back(); }
    } pop;
    for (const auto& [name, p] : event.properties) {
        os << name << ":\t";
        // In the definition pass every property shows its type name, and a nested event is walked
        // so its own properties' types appear too.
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
    // Every property gets hostWord 1 when its binning is usable and 0 otherwise.
    for (auto& [name, p] : properties) p.hostWord = p.binning.usable() ? 1 : 0;
}

// Each step but the last must name a flow-event property with non-null data. For "a/b", "a" is
// looked up in this event and "b" in the event that a points to. A missing name is reported on
// stdout and yields null, while a step through a non-event property yields null without a message.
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

void AnnounceFlowEvent(FlowEvent& event, PFBase* receiver, int input) {
    event.definitionPass = true;
    PFBase::Deliver(receiver, input, &event);
    event.definitionPass = false;
}
