/*
 * Parses "<property> = <path>" texts arriving on the mapping inputs (index 2 on) into an ODBQuery
 * and a property name at the same position in queries_ and propertyNames_. processODB evaluates
 * every query on one ODB text, points each found property at its query's value and sends event_.
 * createInputs keeps both vectors as long as the list of names. Unbind clears every property still
 * pointing at storage that a query replaced or dropped.
 */
#include "MidasODBToFE.h"

#include <pulseflow/core/pf_type.h>
#include <pulseflow/odb/ODBDocument.h>
#include <pulseflow/odb/ODBLookup.h>

#include <iostream>
#include <optional>
#include <utility>

namespace {

const char* const kMappingDescription = "Syntax: <FlowProperty> = <Midas ODB path>";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\n' || c == '\r';
}

struct Mapping {
    std::string property;
    std::string path;
};

/// Splits "<property> = <path>": the name ends at the first blank or "="; the path starts after
/// the "=" signs and blanks that follow and ends at the last non-blank character. Nothing when a
/// part is missing.
std::optional<Mapping> ParseMapping(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t nameStart = i;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != '=') ++i;
    // A name that runs to the end of the text has no "=" and no path.
    if (i == text.size()) return std::nullopt;
    const std::size_t nameEnd = i;
    // The search starts at the end of the name, so anything before the "=" is skipped: "a b = c"
    // gives property "a" and path "c".
    i = text.find('=', i);
    if (i == std::string::npos) return std::nullopt;
    while (i < text.size() && text[i] == '=') ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // Only "=" signs or blanks after the name: no path.
    if (i == text.size()) return std::nullopt;
    std::size_t end = text.size();
    while (IsBlank(text[end - 1])) --end;
    return Mapping{text.substr(nameStart, nameEnd - nameStart), text.substr(i, end - i)};
}

} // namespace

MidasODBToFE::MidasODBToFE(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    description = "Maps values from the MIDAS ODB to FlowProperties.";
    inputs.emplace_back("odb", pf::handler<&MidasODBToFE::processODB>(), pf::kCString,
                        "The MIDAS ODB string. This triggers the output.");
    inputs.emplace_back("inputs", pf::handler<&MidasODBToFE::createInputs>(), pf::kVectorString,
                        "Names of the inputs to be created. Each one represents a ODB/FlowProperty mapping.");
    outputs.emplace_back("fevent", pf::kFlowEvent, "The resulting Flow Event");
    std::cout << GetName() << " instantiated" << std::endl;
}

MidasODBToFE::~MidasODBToFE() {
    std::cout << GetName() << " deleted" << std::endl;
}

void MidasODBToFE::Init() {
    std::cout << GetName() << " initialized." << std::endl;
}

void MidasODBToFE::createInputs(std::vector<std::string>* names) {
    if (!names) return;
    const Input dummy("dummy", pf::handler<&MidasODBToFE::setFE>(), pf::kString, kMappingDescription);
    replaceInputs(dummy, *names, 2, 0);
    // Surplus queries are unbound before the resize destroys them, so no property points at their
    // storage.
    for (std::size_t i = names->size(); i < queries_.size(); ++i) Unbind(queries_[i].value);
    // Resizing keeps the earlier mappings at their places and appends empty queries.
    queries_.resize(names->size());
    propertyNames_.resize(names->size());
}

void MidasODBToFE::setFE(std::string* text) {
    // Mapping inputs follow "odb" and "inputs", so input 2 is mapping 0.
    const int mapping = currentInput - 2;
    if (!text || mapping < 0 || mapping >= static_cast<int>(queries_.size())) return;
    const std::optional<Mapping> m = ParseMapping(*text);
    if (!m) return;
    ODBQuery& query = queries_[static_cast<std::size_t>(mapping)];
    // The mapping's old property (perhaps of another name) no longer follows this query.
    Unbind(query.value);
    query.setODBPath(m->path);
    // The property exists but is unbound until an ODB text is evaluated. A renamed mapping leaves
    // its old name in event_, unbound.
    event_[m->property] = FlowProperty(pf::kPointer, FlowBinning(), nullptr);
    propertyNames_[static_cast<std::size_t>(mapping)] = m->property;
}

void MidasODBToFE::processODB(char* text) {
    const odb::ODBDocument document(text);
    for (std::size_t i = 0; i < queries_.size(); ++i) {
        ODBQuery& query = queries_[i];
        void* const before = query.value;
        const bool found = query.evaluate(document);
        // When evaluate() moved the value to new storage, properties on the old address are
        // cleared.
        if (before && query.value != before) Unbind(before);
        if (!found) {
            std::cout << GetName() << ": " << query.error << std::endl;
            ReportWarning(query.error + "; property " + propertyNames_[i] + " stays empty" +
                          odb::DidYouMean(document, query.path));
            continue;
        }
        FlowProperty& property = event_[propertyNames_[i]];
        property.data = query.value;
        property.type = query.ValueType();
    }
    // Sent even when queries failed; event_ is a member, so the pointer outlives the call.
    SendOutput(0, &event_);
}

void MidasODBToFE::Unbind(const void* storage) {
    // A null address would match every unbound property, so it is skipped.
    if (!storage) return;
    for (auto& [name, property] : event_) {
        if (property.data != storage) continue;
        property.data = nullptr;
        property.type = pf::kPointer;
    }
}
