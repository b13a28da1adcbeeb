#pragma once
// VF48 runs written by the data writer's board inside a test, with what the board wrote.

#include "MidasWriter.h"
#include "boards/VF48Board.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vf48test {

namespace mw = midaswriter;

/// A VF48 run written in this process, with what the board wrote for every trigger.
struct WrittenRun {
    std::vector<mw::boards::VF48Trigger> triggers;
    std::string syncTable, modules;

    WrittenRun(const std::filesystem::path& file, std::uint32_t events, std::uint64_t seed) {
        struct Recording : mw::BoardGenerator {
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
        } recording;
        recording.out = &triggers;
        mw::RunSettings settings;
        settings.events = events;
        settings.seed = seed;
        mw::FileWriter writer(file.string());
        mw::WriteRun(writer, recording, settings);
        writer.close();
        syncTable = recording.board.SyncTable();
        modules = recording.board.ModulesParameter();
    }
};

} // namespace vf48test
