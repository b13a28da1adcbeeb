// The vf48-coincidence node: ports, time parameters, placement of Pulsegrams into groups,
// completion and emission order, references taken and given back, and the report at destruction.
#include "BoardTestSupport.h"
#include "PulsegramTestSupport.h"
#include <pulseflow/plugins/vf48-coincidence/VFCoincidentor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using pgtest::Made;
using pgtest::Stamped;

namespace {

/// 400 000 ticks (10 ms), so that windows and waits of whole hundredths of a second are exact.
constexpr std::uint64_t u = 400000;

/// Records what the node sends: "G" and the members' stamps in units of u for a group, "M" and the
/// size for "multi"; and checks that every member is alive and referenced by the node.
class Recorder : public PFBase {
public:
    Recorder() : PFBase(nullptr, "recorder") {
        inputs.emplace_back("group", pf::handler<&Recorder::group>(), pf::kPointer, "groups");
        inputs.emplace_back("multi", pf::handler<&Recorder::multi>(), pf::kDouble, "sizes");
    }
    void group(std::vector<Pulsegram*>* g) {
        std::string text = "G";
        for (Pulsegram* p : *g) {
            text += " " + std::to_string(p->GetTimeStamp() / u);
            EXPECT_GE(p->GetReferenceCount(), 2);
            if (keep) {
                p->retain();
                kept.push_back(p);
            }
        }
        sent.push_back(text);
    }
    void multi(double* size) { sent.push_back("M " + std::to_string(*size)); }

    std::vector<std::string> sent;
    bool keep = false;
    std::vector<Pulsegram*> kept;
};

struct Node {
    std::unique_ptr<VFCoincidentor> node;
    Recorder recorder;
    Made made;
    std::string out;

    Node(const char* cTime = "0", const char* wTime = "0") {
        out = pftest::StdoutOf([&] {
            node = std::make_unique<VFCoincidentor>("coin");
            EXPECT_TRUE(node->SetInput("c_time", cTime));
            EXPECT_TRUE(node->SetInput("w_time", wTime));
            node->AddReceiver(0, &recorder, 0);
            node->AddReceiver(1, &recorder, 1);
        });
    }
    ~Node() { Destroy(); }
    std::string Destroy() {
        return pftest::StdoutOf([&] { node.reset(); });
    }
    /// Delivers a Pulsegram with time stamp `t` as the host does.
    Pulsegram* Feed(std::uint64_t t) {
        Pulsegram* p = made(Stamped(t));
        PFBase::Deliver(node.get(), 0, p);
        return p;
    }
    /// The buffered groups as the members' stamps in units of u.
    std::vector<std::vector<std::uint64_t>> Groups() const {
        std::vector<std::vector<std::uint64_t>> groups;
        for (const auto& g : node->groups()) {
            groups.emplace_back();
            for (const Pulsegram* p : g) groups.back().push_back(p->GetTimeStamp() / u);
        }
        return groups;
    }
};

using Groups = std::vector<std::vector<std::uint64_t>>;

} // namespace

TEST(VFCoincidentor, PortsAndLifeLines) {
    Node n;
    EXPECT_EQ(n.out, "coin instantiated\n");
    EXPECT_EQ(n.node->GetDescription(), "Assemble coincident Pulsegrams into a vector");
    EXPECT_EQ(boardtest::Ports(n.node->inputs),
              (std::vector<std::string>{"vf_event|18|From VFDecoder", "c_time|9|Coincidence time",
                                        "w_time|9|Time to wait for completion of coincident group"}));
    EXPECT_EQ(boardtest::Ports(n.node->outputs),
              (std::vector<std::string>{"vf_evntV|18|Vector of coincident Pulsegrams",
                                        "multi|10|Size of coincidence group"}));
    EXPECT_EQ(n.Destroy(), "coin: Lost 0 event groups.\ncoin deleted\n");
}

TEST(VFCoincidentor, SecondsToTicks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, std::uint64_t> cases[] = {
        {1e-6f, 39}, {2.5e-6f, 99}, {0.5f, 20000000},    {0.0f, 0},         {-1.0f, 0},
        {-0.0f, 0},  {nan, 0},      {1e30f, UINT64_MAX}, {inf, UINT64_MAX}, {1.0f, 40000000},
    };
    for (const auto& [seconds, ticks] : cases) {
        EXPECT_EQ(VFCoincidentor::SecondsToTicks(seconds, 40000000.0f), ticks) << seconds;
        Node n;
        float s = seconds;
        n.node->setCTime(&s);
        n.node->setWTime(&s);
        EXPECT_EQ(n.node->coincidenceWindow(), ticks) << seconds;
        EXPECT_EQ(n.node->waitTime(), ticks) << seconds;
    }
}

TEST(VFCoincidentor, ZeroTimesSendEveryPulsegramAtOnce) {
    Node n;
    for (std::uint64_t t : {5 * u, 5 * u, 2 * u}) {
        Pulsegram* p = n.Feed(t);
        EXPECT_EQ(p->GetReferenceCount(), 1); // the node's reference is given back
    }
    EXPECT_EQ(n.recorder.sent,
              (std::vector<std::string>{"G 5", "M 1.000000", "G 5", "M 1.000000", "G 2", "M 1.000000"}));
    EXPECT_TRUE(n.node->groups().empty());
}

TEST(VFCoincidentor, Placement) {
    struct Case {
        const char* what;
        const char* cTime;
        std::vector<std::uint64_t> stamps; // in ticks
        Groups groups;                     // in units of u
    };
    // Windows: 1e-6 s is 39 ticks; 0.5 s is 50 u.
    const Case cases[] = {
        {"each joins the group's last member", "1e-6", {1000, 1030, 1060, 1100}, {{0, 0, 0}, {0}}},
        {"joins an older group", "0.5", {100 * u, 200 * u, 140 * u}, {{100, 140}, {200}}},
        {"later than every group", "0.5", {100 * u, 200 * u, 300 * u}, {{100}, {200}, {300}}},
        {"earlier than every group", "0.5", {100 * u, 200 * u, 40 * u}, {{40}, {100}, {200}}},
        {"between two groups", "0.5", {100 * u, 300 * u, 200 * u}, {{100}, {200}, {300}}},
        {"window 0: equal stamps never share", "0", {100 * u, 100 * u, 100 * u}, {{100}, {100}, {100}}},
    };
    for (const Case& k : cases) {
        Node n(k.cTime, "1000");
        std::vector<Pulsegram*> fed;
        for (std::uint64_t t : k.stamps) fed.push_back(n.Feed(t));
        EXPECT_EQ(n.Groups(), k.groups) << k.what;
        EXPECT_TRUE(n.recorder.sent.empty()) << k.what;
        for (Pulsegram* p : fed) EXPECT_EQ(p->GetReferenceCount(), 2) << k.what;
    }
    // The first case by identity: 1000, 1030 and 1060 share a group, 1100 (40 from 1060) opens one.
    Node n("1e-6", "1000");
    Pulsegram* a = n.Feed(1000);
    Pulsegram* b = n.Feed(1030);
    Pulsegram* c = n.Feed(1060);
    Pulsegram* d = n.Feed(1100);
    EXPECT_EQ(n.node->groups().front(), (std::vector<Pulsegram*>{a, b, c}));
    EXPECT_EQ(n.node->groups().back(), std::vector<Pulsegram*>{d});
    // With window 0 a Pulsegram of the same stamp goes before the group it equals.
    Node zero("0", "1000");
    Pulsegram* first = zero.Feed(7 * u);
    Pulsegram* second = zero.Feed(7 * u);
    EXPECT_EQ(zero.node->groups().front(), std::vector<Pulsegram*>{second});
    EXPECT_EQ(zero.node->groups().back(), std::vector<Pulsegram*>{first});
}

TEST(VFCoincidentor, CompletionAndEmissionOrder) {
    Node n("1e-6", "0.5"); // every stamp its own group; wait 50 u
    n.Feed(100 * u);
    n.Feed(120 * u);
    n.Feed(149 * u);
    EXPECT_TRUE(n.recorder.sent.empty());
    n.Feed(150 * u); // 150 - 100 reaches the wait
    EXPECT_EQ(n.recorder.sent, (std::vector<std::string>{"G 100", "M 1.000000"}));
    n.recorder.sent.clear();
    n.Feed(200 * u); // completes 120, 149 and 150; its own group waits
    EXPECT_EQ(n.recorder.sent, (std::vector<std::string>{"G 120", "M 1.000000", "G 149", "M 1.000000",
                                                         "G 150", "M 1.000000"}));
    EXPECT_EQ(n.Groups(), (Groups{{200}}));
    for (Pulsegram* p : n.made.all) EXPECT_EQ(p->GetReferenceCount(), p->GetTimeStamp() == 200 * u ? 2 : 1);

    // Groups of several, sent whole with their size.
    Node big("0.5", "5");
    big.Feed(100 * u);
    big.Feed(130 * u);
    big.Feed(160 * u);
    big.Feed(1000 * u);
    big.Feed(1010 * u);
    big.Feed(2000 * u);
    EXPECT_EQ(big.recorder.sent,
              (std::vector<std::string>{"G 100 130 160", "M 3.000000", "G 1000 1010", "M 2.000000"}));
}

TEST(VFCoincidentor, OlderGroupWithALaterStampCountsAsComplete) {
    Node n("1", "5"); // window 100 u, wait 500 u
    n.Feed(200 * u);
    n.Feed(320 * u); // a group of its own after the first
    EXPECT_EQ(n.Groups(), (Groups{{200}, {320}}));
    float wide = 2.5f; // 250 u
    n.node->setCTime(&wide);
    n.Feed(100 * u); // joins the newer group (220 u away); the older one lies after it in time
    EXPECT_EQ(n.recorder.sent, (std::vector<std::string>{"G 200", "M 1.000000"}));
    EXPECT_EQ(n.Groups(), (Groups{{320, 100}}));
}

TEST(VFCoincidentor, BadAndNullPulsegramsAreIgnored) {
    Node n;
    Pulsegram* bad = n.made(pgtest::Bad(5 * u));
    PFBase::Deliver(n.node.get(), 0, bad);
    PFBase::Deliver(n.node.get(), 0, nullptr);
    EXPECT_EQ(bad->GetReferenceCount(), 1);
    EXPECT_TRUE(n.recorder.sent.empty());
    EXPECT_TRUE(n.node->groups().empty());
}

TEST(VFCoincidentor, DestructionReportsAndReleasesBufferedGroups) {
    Node n("1e-6", "1000");
    for (std::uint64_t t : {1 * u, 2 * u, 3 * u, 3 * u + 10}) n.Feed(t);
    EXPECT_EQ(n.Groups().size(), 3u);
    EXPECT_EQ(n.Destroy(), "coin: Lost 3 event groups.\ncoin deleted\n");
    for (Pulsegram* p : n.made.all) EXPECT_EQ(p->GetReferenceCount(), 1);
}

TEST(VFCoincidentor, ReceiverKeepsAPulsegramBeyondTheCall) {
    Node n;
    n.recorder.keep = true;
    Pulsegram* p = Stamped(9 * u); // the test's reference goes first
    PFBase::Deliver(n.node.get(), 0, p);
    EXPECT_EQ(p->GetReferenceCount(), 2);
    p->release();
    ASSERT_EQ(n.recorder.kept.size(), 1u);
    EXPECT_EQ(n.recorder.kept[0]->GetTimeStamp(), 9 * u); // still alive
    n.recorder.kept[0]->release();                        // the last reference destroys it
}
