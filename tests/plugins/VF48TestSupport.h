#pragma once
// VF48 runs written by the data writer's board inside a test, with what the board wrote.

#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/midaswriter/boards/VF48Board.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vf48test {

namespace mw = midaswriter;

/// A VF48 run written in this process (the board's default set-up unless one is given), with what
/// the board wrote for every trigger.
struct WrittenRun {
    std::vector<mw::boards::VF48Trigger> triggers;
    std::string syncTable, modules;

    WrittenRun(const std::filesystem::path& file, std::uint32_t events, std::uint64_t seed,
               mw::boards::VF48Setup setup = {}, std::uint32_t runNumber = 1) {
        struct Recording : mw::BoardGenerator {
            explicit Recording(mw::boards::VF48Setup s) : board(std::move(s)) {}
            mw::boards::VF48Board board;
            std::vector<mw::boards::VF48Trigger>* out = nullptr;
            std::vector<mw::OdbKey> odbKeys(const mw::RunSettings& s) const override {
                return board.odbKeys(s);
            }
            mw::EventKind fillEvent(mw::EventBuilder& e, std::uint32_t i, mw::Rng& rng) override {
                const mw::EventKind kind = board.fillEvent(e, i, rng);
                out->push_back(board.lastTrigger());
                return kind;
            }
        } recording(std::move(setup));
        recording.out = &triggers;
        mw::RunSettings settings;
        settings.events = events;
        settings.seed = seed;
        settings.run = runNumber;
        mw::FileWriter writer(file.string());
        mw::WriteRun(writer, recording, settings);
        writer.close();
        syncTable = recording.board.SyncTable();
        modules = recording.board.ModulesParameter();
    }
};

} // namespace vf48test
