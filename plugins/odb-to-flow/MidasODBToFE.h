#pragma once
/// odb-to-flow: maps values of the MIDAS ODB to flow-event properties. Each mapping input holds
/// "<property> = <ODB path>"; every ODB text that arrives is evaluated for all mappings and the
/// flow event is sent once.

#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/odb/ODBQuery.h>

#include <string>
#include <vector>

class MidasODBToFE : public PFBase {
public:
    explicit MidasODBToFE(const std::string& name);
    ~MidasODBToFE() override;

    void Init() override;
    void Reset() override {}

    /// Evaluates every mapping on one XML or JSON ODB text and sends the flow event, also when
    /// mappings fail (each failure is one line on standard output).
    void processODB(char* text);
    /// Replaces the mapping inputs (index 2 on) by one per name; mappings keep their place, new
    /// ones are empty, surplus ones are dropped and their properties unbound.
    void createInputs(std::vector<std::string>* names);
    /// Sets the mapping of the input being delivered from "<property> = <ODB path>"; a malformed
    /// text is ignored.
    void setFE(std::string* text);

    FlowEvent& Event() { return event_; }
    const std::vector<ODBQuery>& Queries() const { return queries_; }
    const std::vector<std::string>& PropertyNames() const { return propertyNames_; }

private:
    /// Turns every property that points at `storage` back into an unbound one (type pointer, no
    /// data), so none keeps pointing at storage that its query releases.
    void Unbind(const void* storage);

    FlowEvent event_;
    std::vector<ODBQuery> queries_;
    std::vector<std::string> propertyNames_;
};
