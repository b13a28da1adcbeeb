// The calculate node on the events of the demo run (V785 ADCs and V1190 TDCs, as midas-write
// --board v785,v1190,io32 --seed 42 writes them): the lines of examples/calibrated.yaml, and single
// expressions of several kinds. The decoded events are replayed into the node; the counter "per
// element" is the time per element and expression (the elements each line works on, summed).
#include "BoardEvents.h"
#include <pulseflow/core/pf_type.h>
#include <pulseflow/midaswriter/CombinedBoard.h>
#include <pulseflow/plugins/calculate/Calculator.h>
#include <pulseflow/plugins/v1190-decoder/V1190Decoder.h>
#include <pulseflow/plugins/v785-decoder/V785Decoder.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

/// The decoded values of one event.
struct Decoded {
    std::vector<short> adcChannel, adcValue, tdcChannel, tdcEdge;
    std::vector<int> tdcValue;
};

/// The first `count` events of the demo run, decoded.
std::vector<Decoded> DemoEvents(std::uint32_t count) {
    std::string unknown;
    auto board = midaswriter::MakeBoards("v785,v1190,io32", 42, unknown);
    benchevents::BoardEvents in(*board, count, 42);
    std::vector<Decoded> out;
    std::cout.setstate(std::ios::failbit);
    {
        V785Decoder adc("adc");
        V1190Decoder tdc("tdc");
        adc.SetInput("bank", "ADC0");
        tdc.SetInput("bank", "TDC0");
        adc.Init();
        tdc.Init();
        for (TMidasEvent& e : in.events) {
            adc.decode(&e);
            tdc.decode(&e);
            auto values = [](FlowEvent* f, const char* name) { return f->properties.at(name).data; };
            Decoded d;
            d.adcChannel = *static_cast<std::vector<short>*>(values(adc.CurrentFlowEvent(), "ADCChannel"));
            d.adcValue = *static_cast<std::vector<short>*>(values(adc.CurrentFlowEvent(), "ADCValue"));
            d.tdcChannel = *static_cast<std::vector<short>*>(values(tdc.CurrentFlowEvent(), "TDCChannel"));
            d.tdcEdge = *static_cast<std::vector<short>*>(values(tdc.CurrentFlowEvent(), "TDCEdge"));
            d.tdcValue.assign(
                static_cast<std::vector<short>*>(values(tdc.CurrentFlowEvent(), "TDCValue"))->begin(),
                static_cast<std::vector<short>*>(values(tdc.CurrentFlowEvent(), "TDCValue"))->end());
            out.push_back(std::move(d));
        }
    }
    std::cout.clear();
    return out;
}

/// Runs `lines` over the demo events; `elementsPerLine(d)` counts the elements the lines work on.
template <class Count>
void Calculate(benchmark::State& state, const std::vector<std::pair<std::string, std::string>>& params,
               Count elements) {
    static const std::vector<Decoded> events = DemoEvents(2000);
    const auto dir = std::filesystem::temp_directory_path() / "pf-bench-calculate";
    std::filesystem::create_directories(dir);
    {
        std::ofstream table(dir / "adc.csv");
        table << "channel,offset,gain\n";
        for (int ch = 0; ch < 32; ++ch) table << ch << "," << -80 - ch << "," << 0.85 + 0.001 * ch << "\n";
    }
    Decoded now;
    FlowEvent in;
    in["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(), &now.adcChannel);
    in["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(), &now.adcValue);
    in["TDCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(), &now.tdcChannel);
    in["TDCEdge"] = FlowProperty(pf::kVectorShort, FlowBinning(), &now.tdcEdge);
    in["TDCValue"] = FlowProperty(pf::kVectorInt, FlowBinning(), &now.tdcValue);
    std::int64_t perRound = 0;
    for (const Decoded& d : events) perRound += elements(d);
    std::cout.setstate(std::ios::failbit);
    {
        Calculator calc("calc");
        for (const auto& [input, text] : params) {
            std::string why;
            std::string value = text;
            if (input == "table") value += (dir / "adc.csv").string();
            if (!calc.SetInput(input, value, &why)) state.SkipWithError(why.c_str());
        }
        calc.Init();
        for (auto _ : state) {
            for (const Decoded& d : events) {
                // The event's values, put in place without copying them.
                std::vector<Decoded>::value_type& e = const_cast<Decoded&>(d);
                now.adcChannel.swap(e.adcChannel);
                now.adcValue.swap(e.adcValue);
                now.tdcChannel.swap(e.tdcChannel);
                now.tdcEdge.swap(e.tdcEdge);
                now.tdcValue.swap(e.tdcValue);
                calc.calculate(&in);
                now.adcChannel.swap(e.adcChannel);
                now.adcValue.swap(e.adcValue);
                now.tdcChannel.swap(e.tdcChannel);
                now.tdcEdge.swap(e.tdcEdge);
                now.tdcValue.swap(e.tdcValue);
            }
        }
    }
    std::cout.clear();
    std::filesystem::remove_all(dir);
    state.counters["per element"] =
        benchmark::Counter(static_cast<double>(perRound),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["events"] = static_cast<double>(events.size());
}

std::int64_t Adc(const Decoded& d) {
    return static_cast<std::int64_t>(d.adcValue.size());
}
std::int64_t Tdc(const Decoded& d) {
    return static_cast<std::int64_t>(d.tdcValue.size());
}

void CalibratedExample(benchmark::State& state) {
    Calculate(state,
              {{"table", "adc = "},
               {"gate", "prompt = 1400 1600"},
               {"line", "E = calibrate(adc, ADCChannel, ADCValue)"},
               {"line", "T = TDCValue * 0.1"},
               {"line", "keep = inside(prompt, T) && TDCEdge == 0"},
               {"align", "TDCChannel"}},
              [](const Decoded& d) { return Adc(d) + 2 * Tdc(d); });
}
BENCHMARK(CalibratedExample);

void Linear(benchmark::State& state) {
    Calculate(state, {{"line", "E = ADCValue * 0.5 + 3"}}, Adc);
}
BENCHMARK(Linear);

void Arithmetic(benchmark::State& state) {
    Calculate(state, {{"line", "X = sqrt(ADCValue) * 2 + ADCChannel^2 - (ADCValue > 100)"}}, Adc);
}
BENCHMARK(Arithmetic);

void Calibrate(benchmark::State& state) {
    Calculate(state, {{"table", "adc = "}, {"line", "E = calibrate(adc, ADCChannel, ADCValue)"}}, Adc);
}
BENCHMARK(Calibrate);

/// The ?: operator is evaluated row by row by the parser itself.
void Ternary(benchmark::State& state) {
    Calculate(state, {{"line", "X = ADCValue > 1000 ? ADCValue : 0"}}, Adc);
}
BENCHMARK(Ternary);

/// The yardstick: the Linear line written as a C++ loop over the same events (what a machine as
/// loaded as this one gives for the plainest work per element).
void PlainLoop(benchmark::State& state) {
    static const std::vector<Decoded> events = DemoEvents(2000);
    std::int64_t perRound = 0;
    for (const Decoded& d : events) perRound += Adc(d);
    std::vector<double> out;
    for (auto _ : state) {
        for (const Decoded& d : events) {
            out.resize(d.adcValue.size());
            for (size_t i = 0; i < out.size(); ++i) out[i] = d.adcValue[i] * 0.5 + 3;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["per element"] =
        benchmark::Counter(static_cast<double>(perRound),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(PlainLoop);

} // namespace

BENCHMARK_MAIN();
