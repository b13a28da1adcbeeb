// vf48-clock-sync: coincidence groups (module and start) into the pair histograms, the end of run
// that chains them into a table and writes it with the histogram files, "bor" and definition
// passes in between. Every written table must read back through the decoder's table reader as the
// offsets computed from the pair offsets, and every pair's offset must be its histogram's most
// frequent difference.
//
// Prefix: [0] bit 0 "write_debug", bit 1 sets "modules" to the modules of the bits of [1..2]
// (module 0 to 15) and, with bit 2, module -1 too. Then records of 7 bytes: int16 channel, then the
// start as one byte of bits 32-39 and four of bits 0-31. Channel 0x7FFF ends the run, 0x7FFE is
// "bor", 0x7FFD delivers the group in a definition pass.
#include "FuzzSupport.h"
#include <pulseflow/plugins/vf48-clock-sync/RelativeTimes.h>
#include <pulseflow/plugins/vf48-clock-sync/SyncFiles.h>
#include <pulseflow/plugins/vf48-clock-sync/VFTimes.h>
#include <pulseflow/vf48/ClockCorrection.h>

#include <cstdio>
#include <fstream>

namespace {

constexpr std::size_t kPrefix = 3;
constexpr std::size_t kRecord = 7;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckHistograms(const vf48sync::OffsetMeasurement& m) {
    for (const auto& [a, partners] : m.offsets()) {
        for (const auto& [b, offset] : partners) {
            const vf48sync::Histogram& h = m.histograms().at(a).at(b);
            const vf48sync::Count best = m.bestCounts().at(a).at(b);
            Check(best >= 4 && h.at(offset) == best);
            for (const auto& [d, count] : h) Check(count <= best);
        }
    }
}

/// Ends the run with `prefix`; the table must read back as computed, and the files go again.
void EndRun(VFTimes& node, const std::string& prefix) {
    const vf48sync::OffsetMeasurement m = node.measurement();
    node.SetInput("eor", prefix);
    if (m.offsets().empty()) return;
    const vf48sync::SyncTable expected = vf48sync::RelativeTimes(m.offsets(), node.modules());
    const std::string table = vf48sync::TableFileName(prefix);
    std::ifstream in(table);
    std::string head;
    std::getline(in, head);
    Check(head == "# Synchronized to module " + std::to_string(expected.reference));
    in.seekg(0);
    std::map<short, std::int32_t> read;
    vf48::ClockCorrection::ReadSyncTable(in, read);
    Check(read == expected.offsets);
    std::remove(table.c_str());
    for (const auto& [a, partners] : m.offsets())
        for (const auto& [b, offset] : partners)
            std::remove(vf48sync::HistogramFileName(prefix, a, b).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string prefix = pffuzz::ScratchPath("-sync");
    pffuzz::Bytes b(data, size);
    const std::uint8_t flags = b.u8();
    const std::uint16_t mask = b.u16();
    VFTimes node("ts");
    node.Init();
    node.SetInput("write_debug", flags & 1 ? "1" : "0");
    if (flags & 2) {
        std::string modules = flags & 4 ? "-1" : "";
        for (int m = 0; m < 16; ++m)
            if (mask >> m & 1) modules += " " + std::to_string(m);
        node.SetInput("modules", modules);
    }

    FlowEvent event;
    std::vector<short> channels;
    std::vector<std::uint64_t> range;
    event["Channel"] = FlowProperty(pf::kVectorShort, FlowBinning(), &channels);
    event["Timerange"] = FlowProperty(pf::kVectorUInt64, FlowBinning(), &range);
    for (std::size_t i = kPrefix; i + kRecord <= size; i += kRecord) {
        const auto channel = static_cast<std::int16_t>(b.u16());
        std::uint64_t start = std::uint64_t{b.u8()} << 32;
        start |= b.u16();
        start |= std::uint64_t{b.u16()} << 16;
        if (channel == 0x7FFF) {
            EndRun(node, prefix);
            continue;
        }
        if (channel == 0x7FFE) {
            PFBase::Deliver(&node, 1, nullptr);
            continue;
        }
        channels = {channel};
        range = {start, start};
        event.definitionPass = channel == 0x7FFD;
        PFBase::Deliver(&node, 0, &event);
        CheckHistograms(node.measurement());
    }
    EndRun(node, prefix);
    return 0;
}
