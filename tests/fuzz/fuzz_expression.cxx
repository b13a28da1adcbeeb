// Lines of the calculate node on any text, with a table and both kinds of gate defined: the first
// line of the input is the node's line, the bytes after it the values of an event. The expression of
// a line that compiles is also evaluated column by column and row by row, which must agree bit for
// bit.
#include "FuzzSupport.h"
#include <pulseflow/core/pf_type.h>
#include <pulseflow/formula/formulaParser.h>
#include <pulseflow/plugins/calculate/Calculator.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// A calibration table and gates the lines may use, written once.
const std::string& TableFile() {
    static const std::string file = [] {
        const std::string text = "module,channel,offset,gain,quadratic\n0,0,1,2,0\n0,1,0,1,0.5\n1,0,-3,1,0\n";
        return pffuzz::WriteScratchFile(".csv", reinterpret_cast<const std::uint8_t*>(text.data()),
                                        text.size());
    }();
    return file;
}

/// Column by column and row by row must agree for the expression of a compiled line.
void CompareEvaluations(const std::string& expression, const std::vector<double>& a,
                        const std::vector<double>& b) {
    formulaParser columns(expression);
    columns.AcceptUnknownNames(true);
    if (!columns.Compile()) return;
    std::vector<FormulaColumn> in;
    double scalar = a.empty() ? 0.5 : a.front();
    for (std::size_t i = 0; i < columns.Names().size(); ++i)
        in.push_back(i % 3 == 2 ? FormulaColumn{&scalar, true} : FormulaColumn{(i % 3 == 0 ? a : b).data()});
    const std::size_t rows = a.size();
    std::vector<double> out(rows);
    if (!columns.EvaluateColumns(in.data(), rows, out.data())) return;

    formulaParser one(expression);
    std::vector<double> vars(columns.Names().size());
    // Names the parser takes from the text but will not define (too long) cannot be compared.
    for (std::size_t i = 0; i < vars.size(); ++i)
        if (!one.DefineVariable(columns.Names()[i], &vars[i])) return;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < vars.size(); ++i) vars[i] = in[i].scalar ? *in[i].data : in[i].data[r];
        if (!one.eval()) __builtin_trap();
        const double want = one.value();
        if (std::memcmp(&want, &out[r], sizeof want) != 0 && !(std::isnan(want) && std::isnan(out[r])))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = all.find('\n');
    const std::string line = all.substr(0, std::min<std::size_t>(nl, 400));
    const std::string rest = nl == std::string::npos ? std::string() : all.substr(nl + 1);

    // The event: equal-length vectors from the bytes after the line, and single values.
    std::vector<short> a, b;
    for (std::size_t i = 0; i + 1 < rest.size() && a.size() < 64; i += 2) {
        a.push_back(static_cast<short>(static_cast<unsigned char>(rest[i]) - 100));
        b.push_back(static_cast<short>(static_cast<unsigned char>(rest[i + 1]) % 4));
    }
    double x = rest.empty() ? 0 : static_cast<double>(static_cast<unsigned char>(rest[0])) / 7;
    int n = static_cast<int>(a.size());
    FlowEvent event;
    event["A"] = FlowProperty(pf::kVectorShort, FlowBinning(), &a);
    event["B"] = FlowProperty(pf::kVectorShort, FlowBinning(), &b);
    event["X"] = FlowProperty(pf::kDouble, FlowBinning(), &x);
    event["N"] = FlowProperty(pf::kInt, FlowBinning(), &n);

    pffuzz::Sink sink;
    Calculator calc("calc");
    sink.Attach(calc);
    calc.SetInput("table", "t = " + TableFile());
    calc.SetInput("gate", "w = -10 50");
    calc.SetInput("gate", "p = (0, 0) (3, -100) (3, 100)");
    calc.SetInput("line", line);
    calc.Init();
    PFBase::Deliver(&calc, 0, &event);
    PFBase::Deliver(&calc, 0, &event);
    calc.Stop();

    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
        std::vector<double> da(a.begin(), a.end()), db(b.begin(), b.end());
        CompareEvaluations(line.substr(eq + 1), da, db);
    }
    return 0;
}
