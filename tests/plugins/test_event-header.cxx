// event-header: the MIDAS header fields as properties, on its own event or on one announced to it.
#include "BoardTestSupport.h"
#include <pulseflow/plugins/event-header/EventHeaderDecoder.h>

#include <gtest/gtest.h>

namespace {

// Builds a one-bank event, then overwrites four header fields, so each test knows exactly which
// values the decoder should publish as properties.
TMidasEvent HeaderEvent(std::uint32_t time, std::uint32_t serial, std::uint16_t id, std::uint16_t mask) {
    TMidasEvent event = boardtest::MakeEvent({boardtest::Dwords("SCLD", {1, 2})});
    EventHeader_t* h = event.GetEventHeader();
    h->fTimeStamp = time;
    h->fSerialNumber = serial;
    h->fEventId = id;
    h->fTriggerMask = mask;
    return event;
}

// Reads a property through its data pointer, so T must be the type the decoder stored; a wrong T
// would read the wrong bytes.
template <class T> T ValueOf(const FlowEvent& e, const std::string& name) {
    const FlowProperty& p = e.properties.at(name);
    return *static_cast<const T*>(p.data);
}

TEST(EventHeader, PublishesTheHeaderOfEveryEvent) {
    boardtest::Catcher catcher;
    std::unique_ptr<EventHeaderDecoder> d;
    // The decoder is built inside StdoutOf so that whatever it prints on construction does not
    // reach the test output.
    pftest::StdoutOf([&] { d = std::make_unique<EventHeaderDecoder>("header"); });
    d->AddReceiver(0, &catcher, 0);
    // Two events in a row. The serial is the time less 1447362000, giving 323 and then 324, so
    // each event's properties must come from that event's own header.
    for (std::uint32_t t : {1447362323u, 1447362324u}) {
        TMidasEvent event = HeaderEvent(t, t - 1447362000u, 2, 0x10);
        d->decode(&event);
        ASSERT_FALSE(catcher.events.empty());
        const FlowEvent& e = *catcher.events.back();
        EXPECT_EQ(ValueOf<std::uint32_t>(e, "EventTime"), t);
        EXPECT_EQ(e.properties.at("EventTime").type, pf::kUInt32);
        EXPECT_EQ(ValueOf<std::uint32_t>(e, "EventSerial"), t - 1447362000u);
        EXPECT_EQ(ValueOf<std::uint16_t>(e, "EventId"), 2);
        EXPECT_EQ(ValueOf<std::uint16_t>(e, "TriggerMask"), 0x10);
    }
    // Destroyed here, again inside StdoutOf, so that any teardown output is swallowed before the
    // catcher goes out of scope.
    pftest::StdoutOf([&] { d.reset(); });
}

// An event announced in a definition pass is the one the decoder later fills and sends on. Its own
// header fields are added, and properties already present are kept.
TEST(EventHeader, FillsAnEventAnnouncedToIt) {
    FlowEvent shared;
    int other = 5;
    shared["Other"] = FlowProperty(pf::kInt, FlowBinning(), &other);
    boardtest::Catcher catcher;
    std::unique_ptr<EventHeaderDecoder> d;
    pftest::StdoutOf([&] { d = std::make_unique<EventHeaderDecoder>("header"); });
    d->AddReceiver(0, &catcher, 0);
    // The flag is raised only for the announcement and lowered before the data event, so decode
    // treats the next event as data.
    shared.definitionPass = true;
    pftest::StdoutOf([&] { PFBase::Deliver(d.get(), 0, &shared); });
    shared.definitionPass = false;
    TMidasEvent event = HeaderEvent(77, 1, 1, 1);
    d->decode(&event);
    // Pointer equality shows that the announced object itself was sent on, not a copy or the
    // decoder's own event.
    ASSERT_EQ(catcher.events.back(), &shared);
    EXPECT_EQ(ValueOf<std::uint32_t>(shared, "EventTime"), 77u);
    EXPECT_TRUE(shared.properties.count("Other"));
    pftest::StdoutOf([&] { d.reset(); });
}

} // namespace
