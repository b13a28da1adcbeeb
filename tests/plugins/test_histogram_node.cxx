// The histogram node: which properties it fills and how, the definition pass, late types, pairs,
// parameters, and when it writes its folder.
#include <pulseflow/core/pf_type.h>
#include <pulseflow/plugins/histogram/Histogrammer.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;

/// A small decoder-like producer: members that properties point to.
struct Producer {
    // Every property points into this object's members, so a Producer must outlive each delivery
    // made from it.
    FlowEvent event;
    int multiplicity = 0;
    std::vector<short> channel, value;
    std::vector<double> energy;
    double time = 0;
    std::string label;
    bool flag = false;

    Producer() {
        // Ten bins over 0 to 10 make each whole value its own bin, so count(n) below reads the
        // count of value n.
        event["Multiplicity"] = FlowProperty(pf::kInt, FlowBinning(0, 10, 10), &multiplicity);
        event["ADCChannel"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 32, 32), &channel);
        event["ADCValue"] = FlowProperty(pf::kVectorShort, FlowBinning(0, 4096, 4096), &value);
        event["Energy"] = FlowProperty(pf::kVectorDouble, FlowBinning(), &energy); // no binning
        event["Time"] = FlowProperty(pf::kDouble, FlowBinning(0, 100, 10), &time);
        event["Label"] = FlowProperty(pf::kString, FlowBinning(), &label);
        event["Flag"] = FlowProperty(pf::kBool, FlowBinning(0, 2, 2), &flag);
        // Has neither type nor data; the first test shows it yields no histogram.
        event["Empty"] = FlowProperty(); // a placeholder that never gets a value
        event.SetBinnings();
    }
    // The definition-pass flag is raised only around this one delivery. Later send calls then
    // count as data, and the announcement itself fills nothing.
    void announce(Histogrammer& h) {
        event.definitionPass = true;
        PFBase::Deliver(&h, 0, &event);
        event.definitionPass = false;
    }
    void send(Histogrammer& h) { PFBase::Deliver(&h, 0, &event); }
};

// Each test gets a fresh temporary folder. Histogrammers made by make write into its "out"
// subfolder, so Stop and the destructor leave nothing behind between tests.
class HistogramNode : public testing::Test {
protected:
    // Construction is wrapped in StdoutOf to swallow its output. The folder is set before any
    // event arrives, so every later write goes to dir/out.
    std::unique_ptr<Histogrammer> make(const std::string& name = "histo") {
        std::unique_ptr<Histogrammer> h;
        pftest::StdoutOf([&] { h = std::make_unique<Histogrammer>(name); });
        set(*h, "folder", (dir / "out").string());
        return h;
    }
    // Refuses to continue when SetInput rejects a value, and shows the error text the node gave.
    static void set(Histogrammer& h, const std::string& input, const std::string& text) {
        std::string error;
        ASSERT_TRUE(h.SetInput(input, text, &error)) << error;
    }
    pftest::TempDir dir;
};

// Six histograms result: Multiplicity, ADCChannel, ADCValue, Energy, Time and Flag. Over three
// events, ADCValue gets two elements each, 6 entries, with 100 in all three. Time 99.5 lands in
// bin 9 of its 10-wide bins, and 100.5 and 101.5 overflow. Flag is true only when i is 1.
TEST_F(HistogramNode, FillsEveryNumericPropertyByDefault) {
    Producer p;
    auto h = make();
    p.announce(*h);
    EXPECT_EQ(h->Count1D(), 0u) << "the definition pass is not data";
    for (int i = 0; i < 3; ++i) {
        p.multiplicity = i;
        p.channel = {1, 2};
        p.value = {100, static_cast<short>(200 + i)};
        p.energy = {1.5};
        p.time = 99.5 + i; // 99.5 in range; 100.5 and 101.5 overflow
        p.label = "x";
        p.flag = i == 1;
        p.send(*h);
    }
    EXPECT_EQ(h->Count1D(), 6u); // not Label (a string), not Empty (no value)
    EXPECT_FALSE(h->Find1D("Label"));
    EXPECT_FALSE(h->Find1D("Empty"));
    const auto* m = h->Find1D("Multiplicity");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->entries(), 3u) << "a scalar fills once per event";
    EXPECT_EQ(m->count(2), 1u);
    const auto* v = h->Find1D("ADCValue");
    EXPECT_EQ(v->entries(), 6u) << "a vector fills once per element";
    EXPECT_EQ(v->count(100), 3u);
    EXPECT_EQ(v->axis(), *pfhisto::Axis::Uniform(0, 4096, 4096)) << "the property's own binning";
    EXPECT_EQ(h->Find1D("Time")->overflow(), 2u);
    EXPECT_EQ(h->Find1D("Time")->count(9), 1u);
    EXPECT_EQ(h->Find1D("Flag")->count(1), 1u);
    EXPECT_TRUE(h->Find1D("Energy")->automatic());
}

// Without an announcement, the layout comes from the first data event itself, and that event is
// also counted. Two sends of {7} give count 2.
TEST_F(HistogramNode, LearnsTheLayoutWithoutADefinitionPass) {
    // Plain decoders never announce their event; the first data event teaches the layout.
    Producer p;
    auto h = make();
    p.value = {7};
    p.send(*h);
    p.send(*h);
    EXPECT_EQ(h->Find1D("ADCValue")->count(7), 2u);
}

TEST_F(HistogramNode, PropertyTypedLateStartsFilling) {
    // As the description-driven decoder does: a placeholder (type 18, no data) gets its type and
    // storage at its first value, announces it in a definition pass, then sends the values.
    FlowEvent e;
    // operator[] makes an untyped placeholder in place. The reference is used later to give it a
    // type and storage without re-inserting it.
    FlowProperty& late = e["Late"];
    auto h = make();
    e.definitionPass = true;
    // While Late has no type or data, neither the announcement nor the data event creates a
    // histogram.
    PFBase::Deliver(h.get(), 0, &e);
    e.definitionPass = false;
    PFBase::Deliver(h.get(), 0, &e);
    EXPECT_EQ(h->Count1D(), 0u);

    std::vector<short> storage = {1, 2, 2};
    // Type and storage are set on the same entry, then announced again, so the node learns the new
    // type before values arrive.
    late.type = pf::kVectorShort;
    late.data = &storage;
    e.definitionPass = true;
    PFBase::Deliver(h.get(), 0, &e);
    e.definitionPass = false;
    // {1, 2, 2} adds three entries and {2} one more, four in all.
    PFBase::Deliver(h.get(), 0, &e);
    storage = {2};
    PFBase::Deliver(h.get(), 0, &e);
    const auto* hist = h->Find1D("Late");
    ASSERT_TRUE(hist);
    EXPECT_EQ(hist->entries(), 4u);
    EXPECT_TRUE(hist->pending()) << "no binning: automatic, chosen later";
}

// A is filled by both deliveries, 2 entries. B exists only for the second, so it holds one entry,
// its value 2.
TEST_F(HistogramNode, PropertyAddedAfterTheLayoutWasLearned) {
    FlowEvent e;
    int a = 1, b = 2;
    e["A"] = FlowProperty(pf::kInt, FlowBinning(0, 10, 10), &a);
    auto h = make();
    PFBase::Deliver(h.get(), 0, &e);
    e["B"] = FlowProperty(pf::kInt, FlowBinning(0, 10, 10), &b);
    PFBase::Deliver(h.get(), 0, &e);
    EXPECT_EQ(h->Find1D("A")->entries(), 2u);
    ASSERT_TRUE(h->Find1D("B"));
    EXPECT_EQ(h->Find1D("B")->count(2), 1u);
}

// M is filled only by the first delivery and keeps its 1 entry. Z appears only in the second,
// filled with 3.
TEST_F(HistogramNode, PropertyReplacedBetweenEventsIsFilled) {
    // One property erased and another made between two events: the event has as many entries as
    // before and the same first one. The node must neither read the erased entry (a use after free
    // under AddressSanitizer) nor miss the new one.
    FlowEvent e;
    int a = 1, b = 2, c = 3;
    e["A"] = FlowProperty(pf::kInt, FlowBinning(0, 10, 10), &a);
    e["M"] = FlowProperty(pf::kInt, FlowBinning(0, 10, 10), &b);
    auto h = make();
    PFBase::Deliver(h.get(), 0, &e);
    e.properties.erase("M");
    e["Z"] = FlowProperty(pf::kInt, FlowBinning(0, 10, 10), &c);
    PFBase::Deliver(h.get(), 0, &e);
    EXPECT_EQ(h->Find1D("A")->entries(), 2u);
    EXPECT_EQ(h->Find1D("M")->entries(), 1u);
    ASSERT_TRUE(h->Find1D("Z")) << "the new property is histogrammed";
    EXPECT_EQ(h->Find1D("Z")->count(3), 1u);
}

// Both producers use the same names, so they fill one ADCValue histogram. Three rounds of one
// value from p1 and two from p2 give 3 + 6 = 9 entries.
TEST_F(HistogramNode, TwoSendersWithTheSameNamesShareTheHistogram) {
    Producer p1, p2;
    auto h = make();
    p1.value = {10};
    p2.value = {20, 30};
    for (int i = 0; i < 3; ++i) {
        p1.send(*h);
        p2.send(*h);
    }
    EXPECT_EQ(h->Find1D("ADCValue")->entries(), 9u);
}

// A property of kind kFlowEvent is descended into, and its inner properties are named by path, as
// Inner/X.
TEST_F(HistogramNode, NestedFlowEventsByPath) {
    FlowEvent outer, inner;
    int x = 3;
    inner["X"] = FlowProperty(pf::kInt, FlowBinning(0, 5, 5), &x);
    outer["Inner"] = FlowProperty(pf::kFlowEvent, FlowBinning(), &inner);
    auto h = make();
    PFBase::Deliver(h.get(), 0, &outer);
    ASSERT_TRUE(h->Find1D("Inner/X"));
    EXPECT_EQ(h->Find1D("Inner/X")->count(3), 1u);
    // A nested event that points back at its parent is not followed forever.
    outer["Self"] = FlowProperty(pf::kFlowEvent, FlowBinning(), &outer);
    // After Self is added, Inner/X gains one more entry and no new histogram appears: Count1D
    // stays 1, so nothing was created under Self.
    PFBase::Deliver(h.get(), 0, &outer);
    EXPECT_EQ(h->Find1D("Inner/X")->entries(), 2u);
    EXPECT_EQ(h->Count1D(), 1u);
}

// The properties list restricts filling to the names given. Label is a string, so it is explained
// once for the two sends. Missing is never seen and is reported only at Stop; Label is not
// reported again there.
TEST_F(HistogramNode, SelectedPropertiesOnlyAndMessagesForTheRest) {
    Producer p;
    auto h = make();
    set(*h, "properties", "ADCValue Label Missing");
    p.value = {5};
    p.label = "text";
    std::string out = pftest::StdoutOf([&] {
        p.send(*h);
        p.send(*h);
    });
    EXPECT_EQ(h->Count1D(), 1u);
    EXPECT_EQ(out, "histo: property Label is of type string, not histogrammed\n") << "once, not per event";
    out = pftest::StdoutOf([&] { h->Stop(); });
    EXPECT_NE(out.find("histo: property Missing was never filled"), std::string::npos) << out;
    EXPECT_EQ(out.find("property Label was never filled"), std::string::npos) << out;
}

// Pairs fill element by element. Channels {3, 7} with values {400, 1000} over two events give 4
// entries, each cell 2. A scalar pairs with every element of a vector: 2 × 2 = 4. Two scalars make
// one entry per event, and time 50 falls in bin 5 of Time's 10-wide bins.
TEST_F(HistogramNode, PairsFillElementByElement) {
    Producer p;
    auto h = make();
    set(*h, "pairs", "ADCChannel:ADCValue Multiplicity:ADCValue Multiplicity:Time ADCChannel:Energy");
    p.channel = {3, 7};
    p.value = {400, 1000};
    p.multiplicity = 2;
    p.time = 50;
    p.energy = {1, 2, 3};
    std::string out = pftest::StdoutOf([&] {
        p.send(*h);
        p.send(*h);
    });
    const auto* cv = h->Find2D("ADCChannel:ADCValue");
    ASSERT_TRUE(cv);
    EXPECT_EQ(cv->entries(), 4u);
    EXPECT_EQ(cv->cell(3, 400), 2u);
    EXPECT_EQ(cv->cell(7, 1000), 2u);
    EXPECT_EQ(cv->cell(3, 1000), 0u);
    const auto* mv = h->Find2D("Multiplicity:ADCValue");
    EXPECT_EQ(mv->entries(), 4u) << "a scalar pairs with every element";
    EXPECT_EQ(mv->cell(2, 1000), 2u);
    const auto* mt = h->Find2D("Multiplicity:Time");
    EXPECT_EQ(mt->entries(), 2u) << "two scalars: one entry per event";
    EXPECT_EQ(mt->cell(2, 5), 2u);
    // Lengths 2 and 3: two pairs per event make 4 entries over two events, and the third energy is
    // unpaired each time, 2 in all. The warning is printed once.
    const auto* ce = h->Find2D("ADCChannel:Energy");
    EXPECT_EQ(ce->entries(), 4u);
    EXPECT_EQ(ce->unpaired(), 2u) << "the element without a partner is counted";
    EXPECT_EQ(out,
              "histo: ADCChannel:Energy: the two properties have different lengths (2 and 3); values without "
              "a partner are counted as unpaired\n");
}

// An empty message means the value must be accepted without output. PrintTo names a failing case
// by its name field.
struct ParamCase {
    const char* name;
    const char* input;
    const char* text;
    const char* message; // empty: accepted silently
    friend void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }
};

// Combines the fixture, for make and the temporary folder, with a ParamCase parameter.
class HistogramNodeParams : public HistogramNode, public testing::WithParamInterface<ParamCase> {};

// The exact stdout text is compared, so a change to any message wording fails its case here.
TEST_P(HistogramNodeParams, AcceptOrExplain) {
    auto h = make();
    const ParamCase& c = GetParam();
    std::string error;
    bool accepted = false;
    // Only the SetInput call is inside StdoutOf, so only its output is compared.
    std::string out = pftest::StdoutOf([&] { accepted = h->SetInput(c.input, c.text, &error); });
    EXPECT_EQ(out, c.message);
    // A value the node cannot use is refused, so that the host stops the graph.
    EXPECT_EQ(accepted, std::string(c.message).empty()) << error;
}

// The last argument names each instantiated test after its case, for example
// Cases/HistogramNodeParams.AcceptOrExplain/Uniform.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistogramNodeParams,
    testing::Values(
        ParamCase{"Uniform", "binning", "ADCValue 0 4096 512", ""},
        ParamCase{"Edges", "binning", "Energy edges 0 1 10 100", ""},
        ParamCase{"ClearAll", "binning", "", ""},
        ParamCase{
            "TooFewWords", "binning", "ADCValue 0 4096",
            "histo: binning \"ADCValue 0 4096\" ignored: write NAME MIN MAX BINS or NAME edges E0 E1 ..., "
            "then log or lin and a \"TITLE\" if wanted\n"},
        ParamCase{
            "NotANumber", "binning", "A 0 x 3",
            "histo: binning \"A 0 x 3\" ignored: write NAME MIN MAX BINS or NAME edges E0 E1 ..., then log "
            "or lin and a \"TITLE\" if wanted\n"},
        ParamCase{
            "NameOnly", "binning", "A",
            "histo: binning \"A\" ignored: write NAME MIN MAX BINS or NAME edges E0 E1 ..., then log or lin "
            "and a \"TITLE\" if wanted\n"},
        ParamCase{"TitleAndScaleOnly", "binning", "ADCValue log \"ADC [ch]\"", ""},
        ParamCase{"EverythingAtOnce", "binning", "ADCValue 0 4096 512 lin \"ADC value [ch]\"", ""},
        ParamCase{"EdgesWithTitle", "binning", "Energy edges 0 1 10 \"E [MeV]\" log", ""},
        ParamCase{"PairScale", "binning", "ADCChannel:ADCValue lin", ""},
        ParamCase{
            "PairRange", "binning", "ADCChannel:ADCValue 0 1 2",
            "histo: binning \"ADCChannel:ADCValue 0 1 2\" ignored: a pair X:Y takes only log or lin; give "
            "binnings and titles to X and Y\n"},
        ParamCase{"UnclosedTitle", "binning", "A \"ADC",
                  "histo: binning \"A \"ADC\" ignored: the title has no closing \"\n"},
        ParamCase{"TwoTitles", "binning", "A \"x\" \"y\"",
                  "histo: binning \"A \"x\" \"y\"\" ignored: only one \"TITLE\" may be given\n"},
        ParamCase{"TwoScales", "binning", "A log lin",
                  "histo: binning \"A log lin\" ignored: give log or lin once\n"},
        ParamCase{"TitleWithoutName", "binning", "\"x\"",
                  "histo: binning \"\"x\"\" ignored: the property's name must come first\n"},
        ParamCase{"FractionalBins", "binning", "A 0 1 2.5",
                  "histo: binning \"A 0 1 2.5\" ignored: the number of bins must be a positive integer\n"},
        ParamCase{"ReversedRange", "binning", "A 5 1 3",
                  "histo: binning \"A 5 1 3\" ignored: MIN and MAX must be finite with MIN < MAX\n"},
        ParamCase{
            "BadEdges", "binning", "A edges 0 0",
            "histo: binning \"A edges 0 0\" ignored: two or more finite, increasing edges are needed\n"},
        ParamCase{"PairWithoutColon", "pairs", "AB C:D", "histo: pair \"AB\" ignored; write it as X:Y\n"},
        ParamCase{"PairTwoColons", "pairs", "A:B:C", "histo: pair \"A:B:C\" ignored; write it as X:Y\n"},
        ParamCase{"AutoSamplesZero", "autoSamples", "0",
                  "histo: autoSamples must be at least 1; keeping 1000\n"}),
    [](const auto& info) { return info.param.name; });

// Binning lines replace the property's own binning. ADCValue at 64 per bin puts 130 in bin 2. The
// edges 0, 1, 10, 100 put 5 in bin 1 and end the automatic binning. The pair's Y axis takes the
// 64-bin override.
TEST_F(HistogramNode, BinningParameterReplacesThePropertysOwn) {
    Producer p;
    auto h = make();
    set(*h, "binning", "ADCValue 0 4096 64");
    set(*h, "binning", "Energy edges 0 1 10 100");
    set(*h, "pairs", "ADCChannel:ADCValue");
    p.channel = {1};
    p.value = {130};
    p.energy = {5};
    p.send(*h);
    EXPECT_EQ(h->Find1D("ADCValue")->axis(), *pfhisto::Axis::Uniform(0, 4096, 64));
    EXPECT_EQ(h->Find1D("ADCValue")->count(2), 1u);
    EXPECT_FALSE(h->Find1D("Energy")->automatic());
    EXPECT_EQ(h->Find1D("Energy")->count(1), 1u);
    EXPECT_EQ(h->Find2D("ADCChannel:ADCValue")->yAxis().bins(), 64);
}

// Channels {1, 3, 1} with values {100, 200, 300}: channel 1 gets 100 and 300, 2 entries. Channel 3
// gets 200, bin 3 at width 64, and channel 2 gets no histogram. Each spectrum uses the ADCValue
// binning line and records its group.
TEST_F(HistogramNode, PerChannelSpectraMakeOneGroupBinnedAsTheValue) {
    Producer p;
    auto h = make();
    set(*h, "perChannel", "ADCValue by ADCChannel");
    set(*h, "perChannel", "ADCValue by Multiplicity ADCChannel");
    set(*h, "binning", "ADCValue 0 4096 64");
    p.multiplicity = 2;
    p.channel = {1, 3, 1};
    p.value = {100, 200, 300};
    p.send(*h);
    const auto* c1 = h->Find1D("ADCValue[ADCChannel=1]");
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->entries(), 2u);
    EXPECT_EQ(c1->axis(), *pfhisto::Axis::Uniform(0, 4096, 64));
    EXPECT_EQ(c1->group, "ADCValue by ADCChannel");
    EXPECT_EQ(h->Find1D("ADCValue[ADCChannel=3]")->count(3), 1u);
    EXPECT_FALSE(h->Find1D("ADCValue[ADCChannel=2]"));
    // Multiplicity 2 is a scalar, so it joins every element's key, giving names such as
    // [Multiplicity=2,ADCChannel=1].
    const auto* m = h->Find1D("ADCValue[Multiplicity=2,ADCChannel=1]");
    ASSERT_TRUE(m) << "a single key value goes with every element";
    EXPECT_EQ(m->group, "ADCValue by Multiplicity ADCChannel");
    std::string error;
    // The word "per" is refused, and the error text names the VALUE by KEY form.
    EXPECT_FALSE(h->SetInput("perChannel", "ADCValue per ADCChannel", &error));
    EXPECT_NE(error.find("VALUE by KEY"), std::string::npos) << error;
}

// The first property gives the bin and the second the weight. Channels {1, 1, 2} weighted {10, 20,
// 5} give bin 1 a sum of 30 from 2 entries, and 35 in total.
TEST_F(HistogramNode, WeightedHistogramsSumTheirWeights) {
    Producer p;
    auto h = make();
    set(*h, "weighted", "ADCChannel ADCValue");
    p.channel = {1, 1, 2};
    p.value = {10, 20, 5};
    p.send(*h);
    const auto* w = h->Find1D("ADCChannel weighted by ADCValue");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->weighted());
    EXPECT_EQ(w->sum(1), 30);
    EXPECT_EQ(w->count(1), 2u);
    EXPECT_EQ(w->totalWeight(), 35);
}

// Time runs from 1000 to 1249 and the axis starts at 0 for the first event. Multiplicity adds 3
// per event, 750 over 250 s. The automatic 5 s bins make 50 bins, and the first bin covers five
// events, 15.
TEST_F(HistogramNode, RatesSumAgainstTheEventTimeOverTheWholeRun) {
    Producer p;
    auto h = make();
    set(*h, "rate", "Multiplicity");
    set(*h, "rate", "ADCValue 10");
    set(*h, "time", "Time");
    // Two values a second for 250 s, from t = 1000 (the scaler-like Multiplicity) and ADC values.
    for (int t = 0; t < 250; ++t) {
        p.time = 1000 + t;
        p.multiplicity = 3;
        p.value = {1, 1};
        p.send(*h);
    }
    std::string out = pftest::StdoutOf([&] { h->Stop(); });
    EXPECT_NE(out.find("Multiplicity rate: total 750 in 250 s"), std::string::npos) << out;
    const auto* r = h->Find1D("Multiplicity rate");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->rate());
    EXPECT_EQ(r->axis(), *pfhisto::Axis::Uniform(0, 250, 50)) << "about 100 bins of a round width: 5 s";
    EXPECT_EQ(r->sum(0), 15);
    EXPECT_EQ(r->xTitle, "Time (s)");
    // The asked-for 10 s width gives 25 bins. Two values of 1 per event over 250 events give a
    // total weight of 500.
    const auto* a = h->Find1D("ADCValue rate");
    EXPECT_EQ(a->axis(), *pfhisto::Axis::Uniform(0, 250, 25)) << "the bin width asked for";
    EXPECT_EQ(a->totalWeight(), 500);
    std::string error;
    // A width of 0.5 is refused.
    EXPECT_FALSE(h->SetInput("rate", "ADCValue 0.5", &error));
}

// The same six numeric histograms as in the first test are written. A second Stop writes nothing
// new, and destruction then only reports the deletion.
TEST_F(HistogramNode, StopWritesTheFolderOnce) {
    Producer p;
    auto h = make();
    set(*h, "title", "Run 7");
    p.value = {100};
    p.send(*h);
    std::string out = pftest::StdoutOf([&] { h->Stop(); });
    EXPECT_EQ(out, "histo: 6 histograms written to " + (dir / "out" / "index.html").string() + "\n");
    for (const char* f : {"histograms.json", "index.html", "ADCValue.png", "ADCValue.csv", "Energy.png"})
        EXPECT_TRUE(fs::exists(dir / "out" / f)) << f;
    EXPECT_NE(pftest::ReadFile(dir / "out" / "histograms.json").find("\"title\": \"Run 7 ADCValue\""),
              std::string::npos);
    EXPECT_EQ(pftest::StdoutOf([&] { h->Stop(); }), "") << "nothing new to write";
    out = pftest::StdoutOf([&] { h.reset(); });
    EXPECT_EQ(out, "histo deleted\n");
}

// Without Stop, destruction still writes the filled histograms to the folder.
TEST_F(HistogramNode, DestructorWritesWhatStopDidNot) {
    Producer p;
    auto h = make();
    p.value = {100};
    p.send(*h);
    std::string out = pftest::StdoutOf([&] { h.reset(); });
    EXPECT_NE(out.find("histograms written to"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "out" / "ADCValue.png"));
}

TEST_F(HistogramNode, CreatingAndDestroyingLeavesNoFolder) {
    // pfhost plugins/describe create nodes just to list them.
    auto h = make();
    // No events and no Stop, so no output folder is created.
    pftest::StdoutOf([&] { h.reset(); });
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Stop with nothing filled still writes an index.html, saying that nothing was filled.
TEST_F(HistogramNode, StopWithoutEventsWritesAnEmptyGallery) {
    auto h = make();
    pftest::StdoutOf([&] { h->Stop(); });
    EXPECT_NE(pftest::ReadFile(dir / "out" / "index.html").find("No histogram was filled."),
              std::string::npos);
}

// A plain file named blocker stands where a folder is needed, so dir/blocker/sub cannot be made.
// Stop prints the failure and returns.
TEST_F(HistogramNode, UnwritableFolderIsReportedNotFatal) {
    pftest::WriteFile(dir / "blocker", "x");
    Producer p;
    auto h = make();
    set(*h, "folder", (dir / "blocker" / "sub").string());
    p.send(*h);
    std::string out = pftest::StdoutOf([&] { h->Stop(); });
    EXPECT_NE(out.find("histo: writing the histograms failed:"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot create the folder"), std::string::npos) << out;
}

// Reset drops every histogram. The next send re-creates ADCValue from scratch, with 1 entry and
// not 2.
TEST_F(HistogramNode, ResetForgetsTheHistograms) {
    Producer p;
    auto h = make();
    p.value = {1};
    p.send(*h);
    h->Reset();
    EXPECT_EQ(h->Count1D(), 0u);
    p.send(*h);
    EXPECT_EQ(h->Find1D("ADCValue")->entries(), 1u);
}

} // namespace

namespace {

// A line can give a title and a scale without a range. ADCChannel then keeps its own 0-32 binning
// with automatic scale. The pair's axis titles come from the X and Y lines; the pair line itself
// sets only lin.
TEST_F(HistogramNode, BinningLinesGiveTitlesAndScales) {
    Producer p;
    auto h = make();
    set(*h, "binning", "ADCValue 0 4096 64 lin \"ADC [ch]\"");
    set(*h, "binning", "ADCChannel \"channel\"");
    set(*h, "binning", "ADCChannel:ADCValue lin");
    set(*h, "pairs", "ADCChannel:ADCValue");
    p.channel = {1};
    p.value = {130};
    p.send(*h);
    const auto* v = h->Find1D("ADCValue");
    EXPECT_EQ(v->xTitle, "ADC [ch]");
    EXPECT_EQ(v->scale, pfhisto::Scale::Linear);
    EXPECT_EQ(v->axis().bins(), 64);
    const auto* c = h->Find1D("ADCChannel");
    EXPECT_EQ(c->axis(), *pfhisto::Axis::Uniform(0, 32, 32)) << "a line without a range keeps the binning";
    EXPECT_EQ(c->scale, pfhisto::Scale::Automatic);
    EXPECT_TRUE(c->integers) << "a vector of shorts holds whole numbers";
    EXPECT_FALSE(h->Find1D("Energy")->integers);
    const auto* m = h->Find2D("ADCChannel:ADCValue");
    EXPECT_EQ(m->xTitle, "channel");
    EXPECT_EQ(m->yTitle, "ADC [ch]");
    EXPECT_FALSE(m->logScale());
}

// At write time, own binnings far wider than the values are narrowed. Values 1000 to 1090 in
// one-wide bins need 91 bins, plus 10 on each side: 111 bins from 990 to 1101. Time's binning line
// is kept as given.
TEST_F(HistogramNode, OwnBinningsFarWiderThanTheValuesAreNarrowedWhenWritten) {
    Producer p;
    auto h = make();
    set(*h, "binning", "Time 0 1000 1000"); // a binning line is kept as it is, however wide
    set(*h, "pairs", "ADCValue:ADCChannel");
    for (short v : {1000, 1010, 1020, 1090}) {
        p.value = {v};
        p.channel = {3};
        p.time = 5;
        p.send(*h);
    }
    // Standard error is captured only around Stop, where the narrowing message is printed; finish
    // returns the text.
    pftest::CaptureFd err(2);
    pftest::StdoutOf([&] { h->Stop(); });
    const std::string said = err.finish();
    pfhisto::Loaded l;
    std::string error;
    ASSERT_TRUE(pfhisto::ReadJson(dir / "out" / "histograms.json", l, error)) << error;
    // Looks up a loaded one-dimensional histogram by name.
    auto find = [&](const std::string& n) -> const pfhisto::Histogram1D& {
        return *std::find_if(l.h1.begin(), l.h1.end(), [&](auto& x) { return x.name() == n; });
    };
    // 4096 one-wide bins for values from 1000 to 1090: 91 bins and a margin of 10 each side.
    const pfhisto::Histogram1D& v = find("ADCValue");
    EXPECT_EQ(v.axis(), *pfhisto::Axis::Uniform(990, 1101, 111));
    EXPECT_TRUE(v.automatic());
    ASSERT_TRUE(v.narrowedFrom());
    EXPECT_EQ(*v.narrowedFrom(), *pfhisto::Axis::Uniform(0, 4096, 4096));
    // 1000 is bin 10 and 1090 bin 100 of the narrowed axis, since it starts at 990.
    EXPECT_EQ(v.count(10), 1u);
    EXPECT_EQ(v.count(100), 1u);
    EXPECT_EQ(v.underflow() + v.overflow(), 0u) << "every value is held";
    EXPECT_FALSE(find("Time").narrowedFrom()) << "the binning line wins";
    EXPECT_EQ(find("Time").axis().bins(), 1000);
    ASSERT_EQ(l.h2.size(), 1u);
    EXPECT_TRUE(l.h2[0].narrowedFromX());
    EXPECT_EQ(l.h2[0].xAxis(), v.axis());
    EXPECT_TRUE(l.h2[0].narrowedFromY()) << "channels 0-32 for channel 3 alone";
    // Said once, on standard error.
    EXPECT_TRUE(pftest::Contains(said,
                                 "histo: ADCValue: its own binning (4096 bins from 0 to 4096) spans far more "
                                 "than its values; shown with 111 bins from 990 to 1101"))
        << said;
    // The first and last positions of the message match, so it was printed only once.
    EXPECT_EQ(said.find("histo: ADCValue: its"), said.rfind("histo: ADCValue: its"));
}

// Snapshot returns nothing when nothing is filled or nothing changed since the last one. It does
// not choose the pending Energy binning. The second snapshot must match the folder written at
// Stop, histogram by histogram and in the same order.
TEST_F(HistogramNode, SnapshotsHoldWhatTheFolderWillHold) {
    Producer p;
    auto h = make();
    EXPECT_EQ(h->Snapshot(), nullptr) << "nothing filled";
    p.value = {100, 200};
    p.energy = {1.5, 2.5}; // automatic: still pending after two values
    p.send(*h);
    auto first = h->Snapshot();
    ASSERT_TRUE(first);
    EXPECT_EQ(h->Snapshot(), nullptr) << "nothing changed since";
    EXPECT_TRUE(h->Find1D("Energy")->pending()) << "a snapshot chooses no binning for the run";
    p.send(*h);
    auto second = h->Snapshot();
    ASSERT_TRUE(second);
    pftest::StdoutOf([&] { h->Stop(); });
    pfhisto::Loaded snap, file;
    std::string error;
    ASSERT_TRUE(pfhisto::ReadJsonText(*second, "snapshot", snap, error)) << error;
    ASSERT_TRUE(pfhisto::ReadJson(dir / "out" / "histograms.json", file, error)) << error;
    ASSERT_EQ(snap.h1.size(), file.h1.size());
    // Compares name, axis, counts and entries of each one-dimensional histogram at the same index
    // in both.
    for (size_t i = 0; i < snap.h1.size(); ++i) {
        EXPECT_EQ(snap.h1[i].name(), file.h1[i].name());
        EXPECT_EQ(snap.h1[i].axis(), file.h1[i].axis()) << snap.h1[i].name();
        EXPECT_EQ(snap.h1[i].counts(), file.h1[i].counts()) << snap.h1[i].name();
        EXPECT_EQ(snap.h1[i].entries(), file.h1[i].entries());
    }
}

} // namespace
