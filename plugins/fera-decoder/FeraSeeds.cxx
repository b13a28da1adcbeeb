// fuzz-seeds' seeds of the FERA target (the row's SEEDS in plugins/boards.cmake).
#include "FeraBoard.h"
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/tests/fuzz/Seeds.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzzseeds {

namespace fs = std::filesystem;
namespace mw = midaswriter;

// Inputs of the FERA target (see fuzz_fera.cxx): the four banks' words of events of the FERA
// board, with each header variant.
void FeraSeeds(const fs::path& out) {
    mw::boards::FeraBoard board;
    mw::Rng rng(7);
    mw::EventBuilder builder;
    for (std::uint32_t i = 0; i < 6; ++i) {
        builder.clear();
        board.fillEvent(builder, i, rng);
        const Bytes area = builder.buildData();
        TMidasEvent event;
        event.GetEventHeader()->fEventId = 1;
        event.GetEventHeader()->fDataSize = static_cast<std::uint32_t>(area.size());
        std::memcpy(event.GetData(), area.data(), area.size());
        Bytes words;
        std::uint16_t lengths[4] = {};
        std::uint8_t flags = i % 2; // 32-bit bank headers in every other seed
        int k = 0;
        for (const char* name : {"GMEM", "HMEM", "CGME", "CHME"}) {
            int length = 0, type = 0;
            void* data = nullptr;
            if (event.FindBank(name, &length, &type, &data) && data) {
                flags = static_cast<std::uint8_t>(flags | 2 << k);
                lengths[k] = static_cast<std::uint16_t>(length);
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                words.insert(words.end(), bytes, bytes + 2 * length);
            }
            ++k;
        }
        Bytes seed;
        for (int j = 0; j < 3; ++j)
            seed.insert(seed.end(), {static_cast<std::uint8_t>(lengths[j] & 0xFF),
                                     static_cast<std::uint8_t>(lengths[j] >> 8)});
        seed.insert(seed.end(), {flags, static_cast<std::uint8_t>(i)});
        seed.insert(seed.end(), words.begin(), words.end());
        Write(out / "fera-words" / ("fera-" + std::to_string(i)), seed);
    }
}

} // namespace fuzzseeds
