// What fuzz-seeds (SeedMaker.cxx) shares with the seed writers of the boards, and the seeds the
// board list (plugins/boards.cmake) asks of it (BoardSeeds.cxx, generated from the rows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzseeds {

using Bytes = std::vector<std::uint8_t>;

/// Writes `bytes` to `file`, making its folder.
void Write(const std::filesystem::path& file, const Bytes& bytes);

/// The writer boards whose runs are seeds (RUN_SEEDS of the rows), in row order.
const std::vector<std::string>& BoardRuns();

/// Runs each row's own seed writer (SEEDS) on the seed folder `out`.
void WriteBoardSeeds(const std::filesystem::path& out);

} // namespace fuzzseeds
