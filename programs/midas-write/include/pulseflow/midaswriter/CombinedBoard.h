// Several board generators writing into one event: a set-up with more than one kind of board.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pulseflow/midaswriter/Board.h>

namespace midaswriter {

/// Runs each generator in turn on the same event. The first one decides the event's kind; each
/// draws from its own random stream, so a board's data do not depend on the others beside it.
class CombinedBoard : public BoardGenerator {
public:
    explicit CombinedBoard(std::vector<std::unique_ptr<BoardGenerator>> boards, std::uint64_t seed);
    std::vector<OdbKey> odbKeys(const RunSettings& settings) const override;
    EventKind fillEvent(EventBuilder& event, std::uint32_t index, Rng& rng) override;

private:
    std::vector<std::unique_ptr<BoardGenerator>> boards_;
    std::vector<Rng> streams_;
};

/// A generator for "name" or for a comma-separated list of names ("v785,v1190"); null with
/// `unknown` set to the first name that is not a board.
std::unique_ptr<BoardGenerator> MakeBoards(std::string_view names, std::uint64_t seed, std::string& unknown);

} // namespace midaswriter
