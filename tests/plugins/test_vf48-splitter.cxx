// The vf48-splitter node: ports, selection of Pulsegrams and channels, and the seven values sent
// for each channel, in order.
#include "BoardTestSupport.h"
#include "PulsegramTestSupport.h"
#include <pulseflow/plugins/vf48-splitter/VFSplitter.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

/// Records every value it receives as "input=value", in arrival order.
class Recorder : public PFBase {
public:
    // The seven inputs follow the order of VFSplitter's outputs, and each has the type its output
    // sends, so Node can wire output i to input i and the record shows the emission order.
    Recorder() : PFBase(nullptr, "recorder") {
        inputs.emplace_back("module", pf::handler<&Recorder::module>(), pf::kInt, "");
        inputs.emplace_back("channel", pf::handler<&Recorder::channel>(), pf::kInt, "");
        inputs.emplace_back("height", pf::handler<&Recorder::height>(), pf::kDouble, "");
        inputs.emplace_back("pos", pf::handler<&Recorder::pos>(), pf::kInt, "");
        inputs.emplace_back("charge", pf::handler<&Recorder::charge>(), pf::kInt, "");
        inputs.emplace_back("signal", pf::handler<&Recorder::signal>(), pf::kVectorShort, "");
        inputs.emplace_back("dataV", pf::handler<&Recorder::dataV>(), pf::kVectorDouble, "");
    }
    void module(int* v) { sent.push_back("module=" + std::to_string(*v)); }
    void channel(int* v) { sent.push_back("channel=" + std::to_string(*v)); }
    void height(double* v) { sent.push_back("height=" + std::to_string(*v)); }
    void pos(int* v) { sent.push_back("pos=" + std::to_string(*v)); }
    void charge(int* v) { sent.push_back("charge=" + std::to_string(*v)); }
    void signal(std::vector<short>* v) {
        // Keeps the address of each vector received, so a test can check that the signal is the
        // channel's own waveform and not a copy.
        signals.push_back(v);
        std::string text = "signal=";
        for (short s : *v) text += std::to_string(s) + " ";
        sent.push_back(text);
    }
    void dataV(std::vector<double>* v) {
        std::string text = "dataV=";
        for (double d : *v) text += std::to_string(d) + " ";
        sent.push_back(text);
    }

    std::vector<std::string> sent;
    std::vector<const void*> signals;
};

struct Node {
    std::unique_ptr<VFSplitter> node;
    Recorder recorder;
    pgtest::Made made;

    // The default of -1 selects every module and every channel. The selections go in as strings
    // through SetInput, as the host would set them. StdoutOf swallows the creation message.
    Node(int module = -1, int channel = -1) {
        pftest::StdoutOf([&] {
            node = std::make_unique<VFSplitter>("split");
            EXPECT_TRUE(node->SetInput("module", std::to_string(module)));
            EXPECT_TRUE(node->SetInput("channel", std::to_string(channel)));
            for (int i = 0; i < 7; ++i) node->AddReceiver(i, &recorder, i);
        });
    }
    ~Node() {
        pftest::StdoutOf([&] { node.reset(); });
    }
    // Earlier records are cleared first, so the result holds only what this one delivery sent.
    std::vector<std::string> Split(Pulsegram* p) {
        recorder.sent.clear();
        PFBase::Deliver(node.get(), 0, p);
        return recorder.sent;
    }
};

/// A channel numbered `n` with pulse height `height` (hardware pedestal 0), position `pos`, charge
/// `charge` and two samples.
VFChannel* Channel(unsigned char n, int height, int pos, int charge) {
    // The hardware pedestal is left at 0, so the height sent equals `height`. The samples are the
    // channel number and 100, which Sends expects as "signal=n 100 ".
    auto* c = new VFChannel(n);
    c->SetPulseheight(height);
    c->SetPMaxtime(pos);
    c->SetCharge(charge);
    c->AddData(static_cast<unsigned short>(n));
    c->AddData(100);
    return c;
}

/// Module 3 with channels 4, 7 and 9.
Pulsegram* ThreeChannels() {
    Pulsegram* p = pgtest::Stamped(0);
    p->SetModuleNr(3);
    p->AddChannel(Channel(4, 812, 37, 5));
    p->AddChannel(Channel(7, 20, 2, -6));
    p->AddChannel(Channel(9, 30, 3, 7));
    return p;
}

// The seven records one channel produces, in emission order. The module is the Pulsegram's module
// number, and dataV carries height and position as doubles.
std::vector<std::string> Sends(int module, int channel, int height, int pos, int charge) {
    return {"module=" + std::to_string(module),
            "channel=" + std::to_string(channel),
            "height=" + std::to_string(static_cast<double>(height)),
            "pos=" + std::to_string(pos),
            "charge=" + std::to_string(charge),
            "signal=" + std::to_string(channel) + " 100 ",
            "dataV=" + std::to_string(static_cast<double>(height)) + " " +
                std::to_string(static_cast<double>(pos)) + " "};
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(VFSplitter, Ports) {
    const std::string out = pftest::StdoutOf([] {
        VFSplitter s("split");
        EXPECT_EQ(s.GetDescription(), "Extract data from Pulsegrams");
        EXPECT_EQ(boardtest::Ports(s.inputs),
                  (std::vector<std::string>{"vf_event|18|Pulsegram from VFDecoder",
                                            "module|7|Selected module (-1 for all)",
                                            "channel|7|Selected channel (-1 for all)"}));
        EXPECT_EQ(boardtest::Ports(s.outputs),
                  (std::vector<std::string>{
                      "module|7|Module number from event", "channel|7|Channel number from event",
                      "height|10|Firmware pulseheight", "pos|7|Firmware pulse position/time",
                      "charge|7|Firmware \"charge\" (MWD)", "signal|20|Signal as vector<short>",
                      "dataV|25|Height and pos as vector"}));
        EXPECT_EQ(s.moduleSelection(), -1);
        EXPECT_EQ(s.channelSelection(), -1);
    });
    EXPECT_EQ(out, "split instantiated\nsplit deleted\n");
}

TEST(VFSplitter, Selections) {
    const auto all = Join({Sends(3, 4, 812, 37, 5), Sends(3, 7, 20, 2, -6), Sends(3, 9, 30, 3, 7)});
    struct Case {
        int module, channel;
        std::vector<std::string> sent;
    };
    // Channel -5 selects like -1. Module -2 selects nothing, like a module number that no
    // Pulsegram has. A channel number that is absent, such as 8, also sends nothing.
    const Case cases[] = {
        {-1, -1, all},
        {3, -1, all},
        {-1, -5, all},
        {-2, -1, {}},
        {4, -1, {}},
        {-1, 7, Sends(3, 7, 20, 2, -6)},
        {3, 9, Sends(3, 9, 30, 3, 7)},
        {-1, 8, {}},
    };
    for (const Case& k : cases) {
        Node n(k.module, k.channel);
        EXPECT_EQ(n.Split(n.made(ThreeChannels())), k.sent) << k.module << " " << k.channel;
    }
}

TEST(VFSplitter, PulsegramsThatSendNothing) {
    Node n;
    Pulsegram* bad = n.made(ThreeChannels());
    // A trailer trigger that differs from the header trigger (0 here) makes IsGood false, and such
    // a Pulsegram sends nothing.
    bad->SetTrailerTrigger(1);
    EXPECT_TRUE(n.Split(bad).empty());
    EXPECT_TRUE(n.Split(n.made(pgtest::Stamped(0))).empty()); // no channels
    EXPECT_TRUE(n.Split(nullptr).empty());
}

TEST(VFSplitter, FirstOfTwoChannelsWithTheSameNumber) {
    Node n(-1, 7);
    Pulsegram* p = n.made(pgtest::Stamped(0));
    p->AddChannel(Channel(7, 1, 1, 1));
    p->AddChannel(Channel(7, 2, 2, 2));
    // Only the first channel numbered 7 is sent. The module is -1 because a Pulsegram from Stamped
    // keeps the fresh module number.
    EXPECT_EQ(n.Split(p), Sends(-1, 7, 1, 1, 1));
}

// GetPulseheight subtracts the pedestal and truncates: 820 - 8.5 = 811.5 is sent as 811, both
// alone and in dataV.
TEST(VFSplitter, HeightIsLessTheHardwarePedestalAndTheSignalIsNotCopied) {
    Node n;
    Pulsegram* p = n.made(pgtest::Stamped(0));
    VFChannel* c = Channel(2, 820, 37, 0);
    c->SetHWPedestal(8.5f);
    p->AddChannel(c);
    const auto sent = n.Split(p);
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[2], "height=811.000000");
    EXPECT_EQ(sent[6], "dataV=811.000000 37.000000 ");
    ASSERT_EQ(n.recorder.signals.size(), 1u);
    EXPECT_EQ(n.recorder.signals[0], static_cast<const void*>(&c->GetWaveForm()));
}
