#pragma once
/// The lines of a calculate node, compiled: `NAME = EXPRESSION` makes a value, `keep = CONDITION`
/// drops elements, `keep_event = CONDITION` drops events. A program reads the numeric properties
/// of an incoming flow event that its lines name (its inputs), works element by element on
/// vectors of equal length (single values apply to every element), and leaves its results in
/// storage of its own.

#include "CalcLibrary.h"
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/formula/formulaParser.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace calc {

class Program {
public:
    explicit Program(Library& library) : library_(library) {}

    /// Compiles one line; empty when it was taken, else "column N: why" (N counted in `line`).
    std::string Add(const std::string& line);
    /// Forgets every line.
    void Clear();
    /// Incoming vectors that keep lines shorten too (when of the condition's length), though no
    /// line reads them; replaces the earlier list.
    void SetAligned(const std::vector<std::string>& names);
    bool empty() const { return lines_.empty(); }

    /// The incoming properties the program may read, in the order they were first named (Bind()
    /// takes one source for each).
    std::vector<std::string> InputNames() const;
    /// The lengths of the conditions of the keep lines that dropped elements in the last Run().
    const std::vector<std::size_t>& KeptLengths() const { return keptLengths_; }

    /// Binds input i (InputNames() order) to `sources[i]`, a property of the incoming event (null
    /// when the event has none of that name). Empty, or why the event cannot be used.
    std::string Bind(const std::vector<FlowProperty*>& sources);

    enum class Outcome {
        kSend,    ///< the results are ready
        kDropped, ///< a keep_event line dropped the event
        kRefused, ///< the values could not be used (`why` says why)
    };
    /// Runs every line on the values the bound properties hold now.
    Outcome Run(std::string& why);

    /// What a program publishes: each result under its name (the last line of a name wins), and each
    /// input (filtered by keep lines when they applied to it).
    struct Published {
        std::string name;
        int slot;
        bool input;
    };
    std::vector<Published> Publishes() const;
    /// For a result that copies an incoming property under a new name: that property's name;
    /// otherwise empty.
    std::string CopiedInput(int slot) const;
    /// The type and the value of a published slot after Run().
    int TypeOf(int slot) const;
    void* DataOf(int slot);

    /// Statistics for the end of the run.
    struct LineReport {
        std::string text;
        bool keep = false;             ///< a keep line: `dropped` counts elements
        bool keepEvent = false;        ///< a keep_event line: `dropped` counts events
        std::uint64_t dropped = 0;     ///< events (keep_event) or elements (keep) dropped
        std::uint64_t unavailable = 0; ///< events in which a value it reads had no value yet
    };
    std::vector<LineReport> Reports() const;
    void ResetCounts();

private:
    enum class Kind { kAssign, kKeep, kKeepEvent };
    struct Line {
        Kind kind = Kind::kAssign;
        std::string text;
        std::string name;
        std::unique_ptr<formulaParser> formula;
        std::vector<int> operands; ///< slot per formula name
        int result = -1;           ///< the slot an assignment makes
        bool vector = false;       ///< works on columns (after Bind())
        std::uint64_t dropped = 0;
        std::uint64_t unavailable = 0;
    };
    /// A value the lines use: an input property, or a line's result (which may copy another slot
    /// under a new name: `alias`).
    struct Slot {
        std::string name;
        bool input = false;
        int alias = -1;
        int line = -1;        ///< the line that makes a result
        bool read = false;    ///< an input that a line reads
        bool aligned = false; ///< an input named by SetAligned()
        FlowProperty* source = nullptr;
        bool vector = false;
        bool ready = false;         ///< holds a value in this event
        std::vector<double> values; ///< not filled for an input that no line reads
        std::size_t count = 0;      ///< the elements of an input that no line reads
        double number = 0;
        /// Inputs: the indices of the source's elements still kept, once a keep line applied.
        bool filtered = false;
        std::vector<std::uint32_t> kept;
        /// Inputs: the kept elements in the source's own type.
        std::shared_ptr<void> copy;
        int copyType = 0;
        /// Inputs: reads the source's value, of type `readerType`, into the slot.
        void (*reader)(const void* data, Slot& s) = nullptr;
        int readerType = 0;
    };

    int Root(int slot) const;
    static bool Active(const Slot& s) { return s.read || s.aligned; }
    int InputSlot(const std::string& name);
    /// The number of elements a vector slot holds now.
    static std::size_t Length(const Slot& s) { return s.input && !s.read ? s.count : s.values.size(); }
    bool Convert(Slot& s);
    template <class T> static void Read(const void* data, Slot& s);
    static void ChooseReader(Slot& s);
    /// Evaluates a line's formula into `out`; false (`why` set) when its vectors differ in length.
    bool Evaluate(Line& line, std::vector<double>& out, bool& vector, std::string& why);
    void Keep(Line& line, const std::vector<double>& condition);
    void Gather(Slot& s);

    Library& library_;
    std::vector<Line> lines_;
    std::vector<Slot> slots_;
    std::vector<FormulaColumn> columns_;
    std::vector<double> scratch_;
    std::vector<std::size_t> keptLengths_;
    std::vector<std::uint32_t> keep_; ///< the indices a keep line keeps
};

} // namespace calc
