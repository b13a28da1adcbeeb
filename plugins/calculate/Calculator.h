#pragma once
/// calculate: derived values, calibrations, gates and cuts as lines of the graph. It reads the
/// properties of the flow events it receives and sends a flow event of its own: every incoming
/// property (unless dropped), the incoming vectors that keep lines shortened in place of the
/// originals, and the results of its lines. The incoming event belongs to its sender and is never
/// changed, which is why the node sends an event of its own.

#include "CalcLibrary.h"
#include "CalcProgram.h"
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Calculator : public PFBase {
public:
    explicit Calculator(const std::string& name);
    ~Calculator() override;

    /// Runs the lines on one flow event and sends the result (an event in its definition pass only
    /// passes the layout on).
    void calculate(FlowEvent* event);
    /// One line: NAME = EXPRESSION, keep = CONDITION or keep_event = CONDITION. An empty text
    /// forgets every line.
    void setLine(std::string* text);
    /// NAME = FILE: a calibration table (CSV) for calibrate(NAME, ...).
    void setTable(std::string* text);
    /// NAME = LO HI, NAME = X1 Y1, X2 Y2, X3 Y3 ..., or NAME = FILE: a gate for inside(NAME, ...).
    void setGate(std::string* text);
    /// Incoming properties not to pass on; "*" for all of them.
    void setDrop(std::vector<std::string>* names);
    /// Incoming vectors that keep lines shorten along with the ones the lines name.
    void setAlign(std::vector<std::string>* names);

    /// Starts the counts of a run.
    void Init() override;
    /// Forgets what was learnt about the incoming events.
    void Reset() override;
    /// Writes what the lines did and warns of values that were not there.
    void Stop() override;

    const calc::Program& program() const { return program_; }
    std::uint64_t eventsIn() const { return in_; }
    std::uint64_t eventsSent() const { return sent_; }

private:
    /// One property of an incoming event as seen when its route was built.
    struct Seen {
        const FlowProperty* prop;
        std::string name;
    };
    /// What the node learnt about one incoming flow event, and the event it sends for it.
    struct Route {
        std::vector<Seen> layout;
        std::vector<FlowProperty*> sources;             ///< per program input
        std::vector<std::pair<int, void*>> sourceState; ///< their type and data when bound
        std::string unusable;                           ///< why the lines cannot run on it
        FlowEvent out;
        std::vector<std::pair<const FlowProperty*, FlowProperty*>> passed;
        std::vector<std::pair<int, FlowProperty*>> published;
    };

    Route& RouteOf(FlowEvent& event);
    bool Matches(const Route& r, const FlowEvent& event) const;
    bool SourcesChanged(const Route& r) const;
    void Build(Route& r, FlowEvent& event);
    void Bind(Route& r);
    /// Refuses a value during the run; the node's own message is written once per reason.
    void Refuse(const std::string& why);
    /// Writes the node's message about a refused parameter and refuses it (with `refusal` when given,
    /// else `why`).
    void RefuseParameter(const std::string& input, const std::string& text, const std::string& why,
                         const std::string& refusal = {});
    bool Dropped(const std::string& name) const;
    /// Splits a table or gate parameter "NAME = VALUE" (`at`: where VALUE starts); refuses it, and
    /// returns false, when it has no such form or an earlier line reads NAME as a property.
    bool Definition(const char* input, const std::string& text, const char* form, std::string& name,
                    std::string& value, size_t& at);
    /// Notes once each incoming vector passed on whole although a keep line shortened others of
    /// its length in this event.
    void NoteUnaligned(const Route& r);

    calc::Library library_;
    calc::Program program_{library_};
    std::vector<std::string> drop_;
    std::set<std::string> dropSeen_;

    static constexpr std::size_t kMaxRoutes = 64;
    std::unordered_map<const FlowEvent*, std::unique_ptr<Route>> routes_;
    const Route* bound_ = nullptr; ///< the route the program is bound to
    std::set<std::string> refusals_;
    std::set<std::string> unaligned_;
    std::uint64_t in_ = 0, sent_ = 0, dropped_ = 0, refused_ = 0;
};
