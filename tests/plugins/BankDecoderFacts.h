// What the typed suite of the bank decoders (test_bank_decoders.cxx) knows of a plain decoder. Each
// decoder's traits, one struct in BankDecoderTraits.h of its folder, give its facts, the containers
// behind its properties and, for the decoders whose banks the real runs hold, the words it reports
// and how the report starts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Named, so that the test names show which decoder a typed test ran on.
namespace banktest {

/// A property as a decoder makes it.
struct PropertySpec {
    std::string name;
    int type;
    double min, max;
    int bins;
};

/// Properties whose value lives in a decoder container: name and container.
using Storage = std::vector<std::pair<std::string, const void*>>;

/// What the shared tests know of a plain decoder.
struct DecoderFacts {
    /// The plug-in, the node in the tests, the node's description, the description of its output,
    /// its bank.
    struct Names {
        const char *plugin, *node, *description, *output, *bank;
    } names;
    /// The properties, in name order.
    std::vector<PropertySpec> properties;
    /// A small bank of valid words and the flow-printer text it gives.
    std::vector<std::uint32_t> words;
    std::string text;
    /// The text after an event without the bank that follows the small bank.
    std::string textWithoutBank;
};

} // namespace banktest
