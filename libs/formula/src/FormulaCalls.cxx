#include "FormulaCalls.h"

#include <optional>

namespace pf::formula {

std::vector<FormulaCall> FindCalls(const mu::ParserByteCode& code,
                                   const std::vector<const FormulaFunction*>& functions) {
    std::vector<FormulaCall> calls;
    if (code.GetSize() == 0) return calls;
    // The evaluation stack, holding for each value its number when it is a constant.
    std::vector<std::optional<double>> stack;
    auto pop = [&stack](std::size_t n) {
        if (stack.size() < n) return false;
        stack.resize(stack.size() - n);
        return true;
    };
    for (const mu::SToken* t = code.GetBase(); t->Cmd != mu::cmEND; ++t) {
        switch (t->Cmd) {
        case mu::cmVAL:
            stack.emplace_back(t->Val.data2);
            break;
        case mu::cmVAR:
        case mu::cmVARPOW2:
        case mu::cmVARPOW3:
        case mu::cmVARPOW4:
        case mu::cmVARMUL:
            stack.emplace_back();
            break;
        case mu::cmFUNC: {
            const std::size_t n = static_cast<std::size_t>(t->Fun.argc >= 0 ? t->Fun.argc : -t->Fun.argc);
            if (stack.size() < n) return calls;
            for (const FormulaFunction* f : functions) {
                if (t->Fun.cb._pUserData != f) continue;
                calls.push_back({f, {stack.end() - static_cast<std::ptrdiff_t>(n), stack.end()}});
            }
            pop(n);
            stack.emplace_back();
            break;
        }
        // c ? a : b runs as: c, IF, a, ELSE, b, ENDIF; each branch leaves one value.
        case mu::cmIF:
        case mu::cmELSE:
            if (!pop(1)) return calls;
            break;
        case mu::cmENDIF:
            if (!pop(1)) return calls;
            stack.emplace_back();
            break;
        default:
            if (t->Cmd >= mu::cmLE && t->Cmd <= mu::cmLOR) {
                if (!pop(2)) return calls;
                stack.emplace_back();
                break;
            }
            // Nothing else occurs in the expressions of this language.
            return calls;
        }
    }
    return calls;
}

} // namespace pf::formula
