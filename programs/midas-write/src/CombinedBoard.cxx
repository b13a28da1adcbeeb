/*
 * Joins several board generators into one. Every event is filled by each board in list order, so
 * their banks follow one another in that order. Each board draws from its own Rng, seeded from the
 * combined seed, instead of from the stream that WriteRun passes in. MakeBoards parses a
 * comma-separated list of names into a single board or such a combination.
 */
#include <pulseflow/midaswriter/CombinedBoard.h>

namespace midaswriter {

CombinedBoard::CombinedBoard(std::vector<std::unique_ptr<BoardGenerator>> boards, std::uint64_t seed)
    : boards_(std::move(boards)) {
    Rng seeds(seed);
    // Consecutive outputs of one seed Rng seed the boards' streams, so the draws of one board do
    // not shift those of the next.
    for (std::size_t i = 0; i < boards_.size(); ++i) streams_.emplace_back(seeds.next());
}

std::vector<OdbKey> CombinedBoard::odbKeys(const RunSettings& settings) const {
    std::vector<OdbKey> keys;
    for (const auto& board : boards_) {
        // Keys are concatenated in board order. In OdbXml, a later key with an equal path
        // overwrites the earlier one in place.
        auto more = board->odbKeys(settings);
        keys.insert(keys.end(), more.begin(), more.end());
    }
    return keys;
}

// The Rng argument is ignored; each board uses its own stream. The event id and mask come from the
// first board only.
EventKind CombinedBoard::fillEvent(EventBuilder& event, std::uint32_t index, Rng&) {
    EventKind kind;
    for (std::size_t i = 0; i < boards_.size(); ++i) {
        EventKind k = boards_[i]->fillEvent(event, index, streams_[i]);
        if (i == 0) kind = k;
    }
    return kind;
}

std::unique_ptr<BoardGenerator> MakeBoards(std::string_view names, std::uint64_t seed, std::string& unknown) {
    std::vector<std::unique_ptr<BoardGenerator>> boards;
    std::size_t start = 0;
    // The <= lets an empty list, or a trailing comma, yield one empty name, which is handed to
    // MakeBoard like any other name.
    while (start <= names.size()) {
        std::size_t comma = names.find(',', start);
        std::string_view name =
            names.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto board = MakeBoard(name);
        if (!board) {
            unknown = std::string(name);
            // Stops at the first name MakeBoard rejects, reporting it through `unknown` and
            // keeping none of the boards already made.
            return nullptr;
        }
        boards.push_back(std::move(board));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // A single board is returned bare, so it draws from WriteRun's stream rather than from a
    // stream derived from `seed`.
    if (boards.size() == 1) return std::move(boards.front());
    return std::make_unique<CombinedBoard>(std::move(boards), seed);
}

} // namespace midaswriter
