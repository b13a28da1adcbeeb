// The pulsegram-printer node: its port and the summary it prints.
#include "BoardTestSupport.h"
#include "PulsegramTestSupport.h"
#include <pulseflow/plugins/pulsegram-printer/PulsegramOut.h>

#include <gtest/gtest.h>

TEST(PulsegramOut, PortAndLifeLines) {
    // The printer has a single pointer input and no outputs. Construction and destruction each
    // write one line.
    const std::string out = pftest::StdoutOf([] {
        PulsegramOut printer("pg");
        EXPECT_EQ(printer.GetDescription(), "Print summary of Pulsegram to STDOUT");
        EXPECT_EQ(boardtest::Ports(printer.inputs),
                  std::vector<std::string>{"vf_event|18|Pulsegram from VFDecoder"});
        EXPECT_TRUE(printer.outputs.empty());
    });
    EXPECT_EQ(out, "pg instantiated\npg deleted\n");
}

TEST(PulsegramOut, PrintsTheSixHeaderLinesOnly) {
    pgtest::Made made;
    // The stamp splits into "Time-stamp 1", the low 24 bits 0x456789 = 4548489, and "Time-stamp
    // 2", the rest, 0x123 = 291. The null delivery prints nothing. A Pulsegram whose module was
    // never set prints -1. Channels are never printed.
    Pulsegram* withChannels = made(pgtest::Stamped(0x123456789ull));
    withChannels->SetModuleNr(5);
    withChannels->SetHeaderTrigger(8);
    withChannels->SetTrailerTrigger(9); // differing triggers: printed without a warning
    withChannels->AddChannel(new VFChannel(3));
    withChannels->GetChannels()[0]->AddData(1);
    Pulsegram* without = made(pgtest::Stamped(0));

    // Captures stderr to show that differing header and trailer triggers produce no warning.
    pftest::CaptureFd err(2);
    const std::string out = pftest::StdoutOf([&] {
        PulsegramOut printer("pg");
        PFBase::Deliver(&printer, 0, withChannels);
        PFBase::Deliver(&printer, 0, nullptr);
        PFBase::Deliver(&printer, 0, without);
    });
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(out, "pg instantiated\n"
                   "Pulsegram:\n"
                   "Header trigger:  8\n"
                   "Trailer trigger: 9\n"
                   "Time-stamp 1:       4548489\n"
                   "Time-stamp 2:           291\n"
                   "Module # :    5\n"
                   "Pulsegram:\n"
                   "Header trigger:  0\n"
                   "Trailer trigger: 0\n"
                   "Time-stamp 1:             0\n"
                   "Time-stamp 2:             0\n"
                   "Module # :    -1\n"
                   "pg deleted\n");
    // After printing, only the test's own reference remains, so the printer kept none.
    EXPECT_EQ(withChannels->GetReferenceCount(), 1);
}
