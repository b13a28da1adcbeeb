/*
 * Compiles lines of the form NAME = EXPRESSION, keep = CONDITION or keep_event = CONDITION, and
 * runs them per event over flow properties. Each name an expression uses resolves to a slot: the
 * latest earlier result of that name, else an input slot. Add builds lines and slots, Bind
 * attaches flow properties to the input slots in InputNames order and works out which values are
 * vectors, and Run converts the inputs to doubles and evaluates the lines in order. A keep line
 * shortens every vector of the condition's length in place, and a keep_event line drops the whole
 * event. Publishes, TypeOf and DataOf then expose the results, and filtered inputs come out as
 * copies in their own type.
 */
#include "CalcProgram.h"

#include "NumberText.h"
#include <pulseflow/core/ValueTypes.h>
#include <pulseflow/core/pf_type.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <regex>

namespace calc {

namespace {

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

/// The parser's message without the position it gives within the expression (the caller names the
/// column in the whole line instead).
std::string WithoutPosition(const std::string& message) {
    // Removes text such as " at position 5." or " found at expression position 12." from the
    // parser's message.
    static const std::regex position(R"(( found)? at (expression )?position -?\d+\.?)");
    return std::regex_replace(message, position, "");
}

/// A condition holds for a value that is neither 0 nor NaN.
inline bool Holds(double v) {
    // Bitwise & evaluates both tests without a branch; v == v is false only for NaN, so Holds(NaN)
    // and Holds(0) are false and Holds(-2) is true.
    return (v != 0) & (v == v);
}

} // namespace

std::string Program::Add(const std::string& text) {
    // NAME = EXPRESSION, where = is not the start of ==.
    size_t i = text.find_first_not_of(" \t");
    // A line that is empty or holds only blanks and tabs.
    if (i == std::string::npos) return "column 1: an empty line; write NAME = EXPRESSION";
    const size_t nameStart = i;
    // Columns are 1-based: a name starting at offset 2 is reported at column 3.
    if (!IsNameStart(text[i]))
        return "column " + std::to_string(i + 1) + ": a line starts with a name: NAME = EXPRESSION";
    while (i < text.size() && IsNameChar(text[i])) ++i;
    const std::string name = text.substr(nameStart, i - nameStart);
    i = text.find_first_not_of(" \t", i);
    // "a == b" is refused because the "=" is followed by another "="; without an "=" the column is
    // one past the end.
    if (i == std::string::npos || text[i] != '=' || (i + 1 < text.size() && text[i + 1] == '='))
        return "column " + std::to_string(i == std::string::npos ? text.size() + 1 : i + 1) +
               ": expected \"=\" after the name " + name + " (NAME = EXPRESSION)";
    const size_t exprStart = i + 1;
    const std::string expression = text.substr(exprStart);
    if (Trim(expression).empty())
        return "column " + std::to_string(text.size() + 1) + ": the expression after \"=\" is missing";

    Line line;
    line.text = std::string(Trim(text));
    // keep and keep_event are reserved for conditions; any other name makes an assignment.
    line.kind = name == "keep" ? Kind::kKeep : name == "keep_event" ? Kind::kKeepEvent : Kind::kAssign;
    line.name = name;
    // An assigned name would clash with the constant that DefineIn gives the table or gate.
    if (line.kind == Kind::kAssign && library_.Has(name))
        return "column " + std::to_string(nameStart + 1) + ": " + name + " names a table or a gate";
    line.formula = std::make_unique<formulaParser>(expression);
    formulaParser& f = *line.formula;
    // Unknown names become operands, resolved below to earlier results or inputs.
    f.AcceptUnknownNames(true);
    if (!library_.DefineIn(f)) return "column " + std::to_string(exprStart + 1) + ": " + f.text;
    if (!f.Compile()) {
        // A negative error position counts as the start of the expression, so the column is the
        // expression's offset plus the position plus one.
        const int at = std::max(f.ErrorPosition(), 0);
        return "column " + std::to_string(exprStart + static_cast<size_t>(at) + 1) + ": " +
               WithoutPosition(f.text);
    }
    if (const std::string why = library_.CheckCalls(f); !why.empty()) {
        // The message starts with the function's name ("calibrate" or "inside"); the column points
        // at its first use in the expression, or at the expression's start.
        const std::string function = why.substr(0, why.find(':'));
        const size_t at = expression.find(function);
        return "column " + std::to_string(exprStart + (at == std::string::npos ? 0 : at) + 1) + ": " + why;
    }

    // Each name is the latest result of that name made by an earlier line, else an input.
    for (const std::string& n : f.Names()) {
        int slot = -1;
        // Searching backwards makes the latest result win. The line's own result is added only
        // after this loop, so in "a = a*2" the a read is the earlier a or an input.
        for (int s = static_cast<int>(slots_.size()) - 1; s >= 0 && slot < 0; --s)
            if (!slots_[s].input && slots_[s].name == n) slot = s;
        if (slot < 0) {
            // An input slot is made once per name and marked read because an expression needs its
            // values.
            slot = InputSlot(n);
            slots_[slot].read = true;
        }
        line.operands.push_back(slot);
    }
    if (line.kind == Kind::kAssign) {
        Slot result;
        result.name = name;
        result.line = static_cast<int>(lines_.size());
        // NAME = OTHER copies OTHER under a new name, in its own type.
        if (f.Names().size() == 1 && Trim(expression) == f.Names().front())
            result.alias = Root(line.operands[0]);
        // Only assignments get a result slot; keep lines produce none.
        line.result = static_cast<int>(slots_.size());
        slots_.push_back(std::move(result));
    }
    lines_.push_back(std::move(line));
    return {};
}

void Program::Clear() {
    // The aligned names survive the clear: SetAligned recreates their input slots after the slots
    // are emptied.
    std::vector<std::string> aligned;
    for (const Slot& s : slots_)
        if (s.aligned) aligned.push_back(s.name);
    lines_.clear();
    slots_.clear();
    SetAligned(aligned);
}

void Program::SetAligned(const std::vector<std::string>& names) {
    for (Slot& s : slots_) s.aligned = false;
    // InputSlot creates missing input slots, which stay unread unless a line reads them later.
    for (const std::string& name : names) slots_[InputSlot(name)].aligned = true;
}

int Program::Root(int slot) const {
    while (slots_[slot].alias >= 0) slot = slots_[slot].alias;
    return slot;
}

int Program::InputSlot(const std::string& name) {
    // One input slot per name; results of the same name are separate slots.
    for (size_t s = 0; s < slots_.size(); ++s)
        if (slots_[s].input && slots_[s].name == name) return static_cast<int>(s);
    Slot in;
    in.name = name;
    in.input = true;
    slots_.push_back(std::move(in));
    return static_cast<int>(slots_.size()) - 1;
}

std::vector<std::string> Program::InputNames() const {
    std::vector<std::string> names;
    for (const Slot& s : slots_)
        if (s.input) names.push_back(s.name);
    return names;
}

std::string Program::Bind(const std::vector<FlowProperty*>& sources) {
    // k counts input slots in slots_ order, the order InputNames gives; missing sources leave the
    // slot null.
    size_t k = 0;
    for (Slot& s : slots_) {
        if (!s.input) continue;
        s.source = k < sources.size() ? sources[k] : nullptr;
        ++k;
        // Inactive inputs get their source but no checks.
        if (!Active(s)) continue;
        if (!s.source) return "no property " + s.name + " in the flow event";
        const int type = s.source->type;
        // A placeholder (a property that gets its type with its first value) counts as a vector
        // without a value until then.
        if (type == pf::kPointer && !s.source->data) {
            s.vector = true;
            s.reader = nullptr;
            continue;
        }
        // The property's type must support the numeric capability.
        if (!pf::TypeCan(type, pf::kNumeric))
            return "property " + s.name + " holds " + pf::TypeName(type) + ", not numbers";
        s.vector = pf::IsVectorType(type);
        ChooseReader(s);
    }
    for (Line& line : lines_) {
        line.vector = false;
        // A line is vector when any operand's root is; an alias result takes the vector flag of
        // its root instead.
        for (int op : line.operands) line.vector = line.vector || slots_[Root(op)].vector;
        if (line.result >= 0) {
            Slot& r = slots_[line.result];
            r.vector = r.alias >= 0 ? slots_[Root(line.result)].vector : line.vector;
        }
        // keep shortens vectors, so a one-value condition is refused here.
        if (line.kind == Kind::kKeep && !line.vector)
            return "\"" + line.text +
                   "\": the condition is one value per event (it reads no vector); use keep_event to drop "
                   "events";
    }
    return {};
}

bool Program::Convert(Slot& s) {
    const FlowProperty* p = s.source;
    // The reader was chosen for the type bound; a property whose type changed since is rebound
    // before the next run.
    if (!p || !p->data || !s.reader || p->type != s.readerType) return false;
    // The reader was chosen for s.readerType, which Convert checked above.
    s.reader(p->data, s);
    return true;
}

template <class T> void Program::Read(const void* data, Slot& s) {
    const T& v = *static_cast<const T*>(data);
    if constexpr (pf::kIsVector<T>) {
        // An input that is only shortened along with others needs no numbers, only its length.
        s.count = v.size();
        if (!s.read) return;
        s.values.resize(v.size());
        for (size_t i = 0; i < v.size(); ++i) s.values[i] = static_cast<double>(v[i]);
    } else {
        s.number = static_cast<double>(v);
    }
}

void Program::ChooseReader(Slot& s) {
    s.reader = nullptr;
    s.readerType = s.source ? s.source->type : 0;
    pf::VisitType(s.readerType, [&s](const auto& entry) {
        using E = std::decay_t<decltype(entry)>;
        // Only numeric types get a reader; any other type leaves it null and Convert then fails.
        if constexpr (E::can(pf::kNumeric)) s.reader = &Program::Read<typename E::type>;
    });
}

bool Program::Evaluate(Line& line, std::vector<double>& out, bool& vector, std::string& why) {
    const std::vector<std::string>& names = line.formula->Names();
    columns_.resize(line.operands.size());
    size_t rows = 1;
    int first = -1;
    for (size_t k = 0; k < line.operands.size(); ++k) {
        Slot& s = slots_[Root(line.operands[k])];
        // A scalar operand is one value repeated over all rows.
        if (!s.vector) {
            columns_[k] = {&s.number, true};
            continue;
        }
        columns_[k] = {s.values.data(), false};
        // The first vector operand fixes the row count; without one, rows stays 1 and the result
        // has one value.
        if (first < 0) {
            first = static_cast<int>(k);
            rows = s.values.size();
        } else if (s.values.size() != rows) {
            why = "\"" + line.text + "\": " + names[static_cast<size_t>(first)] + " has " +
                  std::to_string(rows) + " values and " + names[k] + " " + std::to_string(s.values.size()) +
                  " in one event; vectors are combined element by element";
            return false;
        }
    }
    vector = line.vector;
    out.resize(rows);
    if (!line.formula->EvaluateColumns(columns_.data(), rows, out.data())) {
        why = "\"" + line.text + "\": " + line.formula->text;
        return false;
    }
    return true;
}

void Program::Keep(Line& line, const std::vector<double>& condition) {
    const size_t n = condition.size();
    // Without a branch per element: conditions rarely come in long runs.
    keep_.resize(n);
    size_t left = 0;
    for (size_t i = 0; i < n; ++i) {
        keep_[left] = static_cast<std::uint32_t>(i);
        left += Holds(condition[i]);
    }
    keep_.resize(left);
    // When every element held, no vector changes and nothing is recorded.
    if (left == n) return;
    keptLengths_.push_back(n);
    line.dropped += n - left;
    // keep_[j] >= j: every slot is compacted in place.
    for (Slot& s : slots_) {
        // Only slots computed this event, not aliases, and vectors of exactly the condition's
        // length are cut; vectors of other lengths stay whole.
        if (s.alias >= 0 || !s.ready || !s.vector || Length(s) != n) continue;
        // Unread inputs hold no values, only their count.
        if (!s.input || s.read) {
            for (size_t j = 0; j < left; ++j) s.values[j] = s.values[keep_[j]];
            s.values.resize(left);
        }
        if (!s.input) continue;
        s.count = left;
        // kept maps each remaining element to its index in the original input; a second keep
        // composes: kept [0, 3, 5] with keep_ [1, 2] becomes [3, 5].
        if (!s.filtered) {
            s.kept = keep_;
            s.filtered = true;
        } else {
            for (size_t j = 0; j < left; ++j) s.kept[j] = s.kept[keep_[j]];
            s.kept.resize(left);
        }
    }
}

void Program::Gather(Slot& s) {
    const FlowProperty& p = *s.source;
    pf::Visit(p.type, static_cast<const void*>(p.data), [&s, &p](const auto& entry, const auto* v) {
        using T = typename std::decay_t<decltype(entry)>::type;
        if constexpr (pf::kIsVector<T>) {
            // The copy is reused while the property's type stays the same, and made anew when it
            // changes.
            if (!s.copy || s.copyType != p.type) {
                s.copy = std::make_shared<T>();
                s.copyType = p.type;
            }
            auto& out = *static_cast<T*>(s.copy.get());
            out.resize(s.kept.size());
            // The copy holds the kept elements taken from the original property, in the property's
            // own element type.
            for (size_t j = 0; j < s.kept.size(); ++j) out[j] = (*v)[s.kept[j]];
        }
    });
}

Program::Outcome Program::Run(std::string& why) {
    keptLengths_.clear();
    for (Slot& s : slots_) {
        s.filtered = false;
        // An input is ready only when active and converted this event; results become ready as
        // their lines run.
        s.ready = s.input && Active(s) && Convert(s);
    }
    for (Line& line : lines_) {
        bool available = true;
        for (int op : line.operands) available = available && slots_[Root(op)].ready;
        // Counted for every kind of line whose operands are not all ready.
        if (!available) ++line.unavailable;
        if (line.kind == Kind::kAssign) {
            Slot& r = slots_[line.result];
            if (r.alias >= 0) {
                // An alias is not evaluated; it is ready when its root is.
                r.ready = slots_[Root(line.result)].ready;
                continue;
            }
            r.ready = available;
            if (!available) {
                r.values.clear();
                // An unavailable result is empty and NaN, so later lines that read it are
                // unavailable as well.
                r.number = std::nan("");
                continue;
            }
            bool vector = false;
            // A refused evaluation ends the run with its reason in why.
            if (!Evaluate(line, r.values, vector, why)) return Outcome::kRefused;
            // A scalar result is the single row of the evaluation.
            if (!vector) r.number = r.values.front();
            continue;
        }
        if (!available) {
            // A condition on values that are not there holds for nothing: the event goes, elements stay.
            if (line.kind == Kind::kKeepEvent) {
                ++line.dropped;
                return Outcome::kDropped;
            }
            continue;
        }
        bool vector = false;
        if (!Evaluate(line, scratch_, vector, why)) return Outcome::kRefused;
        if (line.kind == Kind::kKeep) {
            Keep(line, scratch_);
        } else if (std::none_of(scratch_.begin(), scratch_.end(), Holds)) {
            ++line.dropped;
            return Outcome::kDropped;
        }
    }
    for (Slot& s : slots_)
        if (s.input && s.filtered) Gather(s);
    return Outcome::kSend;
}

std::vector<Program::Published> Program::Publishes() const {
    std::vector<Published> out;
    for (size_t s = 0; s < slots_.size(); ++s) {
        const Slot& slot = slots_[s];
        bool last = true;
        // A result is published only when no later result shares its name; last is not used for
        // inputs.
        for (size_t t = s + 1; t < slots_.size() && last; ++t)
            last = slots_[t].input || slots_[t].name != slot.name;
        bool shadowed = false;
        // An input is hidden when any result has its name, and is published only when active and
        // not hidden.
        if (slot.input)
            for (const Slot& other : slots_) shadowed = shadowed || (!other.input && other.name == slot.name);
        if (slot.input ? Active(slot) && !shadowed : last)
            out.push_back({slot.name, static_cast<int>(s), slot.input});
    }
    return out;
}

std::string Program::CopiedInput(int slot) const {
    const Slot& root = slots_[Root(slot)];
    // Non-empty only for a result that is an alias of an input: it gives the input's name.
    return !slots_[slot].input && root.input ? root.name : std::string();
}

int Program::TypeOf(int slot) const {
    const Slot& s = slots_[Root(slot)];
    // An unbound input reports kPointer; a result is a double or a vector of doubles.
    if (s.input) return s.source ? s.source->type : pf::kPointer;
    return s.vector ? pf::kVectorDouble : pf::kDouble;
}

void* Program::DataOf(int slot) {
    Slot& s = slots_[Root(slot)];
    // A filtered input is read from its gathered copy, an unfiltered one from its property.
    if (s.input) return s.filtered ? s.copy.get() : (s.source ? s.source->data : nullptr);
    return s.vector ? static_cast<void*>(&s.values) : static_cast<void*>(&s.number);
}

std::vector<Program::LineReport> Program::Reports() const {
    std::vector<LineReport> out;
    for (const Line& line : lines_)
        out.push_back({line.text, line.kind == Kind::kKeep, line.kind == Kind::kKeepEvent, line.dropped,
                       line.unavailable});
    return out;
}

void Program::ResetCounts() {
    // Only the per-line counts are reset; lines and slots stay.
    for (Line& line : lines_) line.dropped = line.unavailable = 0;
}

} // namespace calc
