// midas-write: writes a synthetic MIDAS run (begin-of-run ODB, data events, end-of-run ODB).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/CombinedBoard.h>

// Exit status is 0 on success or after listing, 2 for usage errors and 1 when writing fails.
int main(int argc, char** argv) {
    CLI::App app{"Write a synthetic MIDAS event file; .gz, .lz4 and .bz2 names are compressed."};
    std::string output;
    std::string boardName = "generic";
    midaswriter::RunSettings settings;
    bool bigEndian = false;
    bool listBoards = false;
    app.add_option("output", output, "Event file to write");
    app.add_option("--events,-n", settings.events, "Number of data events")->capture_default_str();
    app.add_option("--run,-r", settings.run, "Run number")->capture_default_str();
    app.add_option("--seed,-s", settings.seed, "Seed of the random numbers")->capture_default_str();
    app.add_option("--start-time", settings.startTime, "Start of the run, seconds since 1970 (UTC)")
        ->capture_default_str();
    // CLI rejects a zero rate; WriteRun guards against it as well.
    app.add_option("--rate", settings.eventsPerSecond, "Events per second of time stamp")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--board,-b", boardName,
                   "Board generator, or several joined by commas (see --list-boards)")
        ->capture_default_str();
    app.add_flag("--bank32", settings.bank32, "Write 32-bit bank headers");
    app.add_flag("--big-endian", bigEndian, "Write big-endian (byte-swapped) events");
    app.add_flag("--list-boards", listBoards, "List the board generators and exit");
    // Returns from main on a parse error or --help, before any file is touched.
    CLI11_PARSE(app, argc, argv);

    // Handled before the output check, so listing needs no file name.
    if (listBoards) {
        for (const auto& board : midaswriter::Boards())
            std::printf("%-12.*s %.*s\n", static_cast<int>(board.name.size()), board.name.data(),
                        static_cast<int>(board.description.size()), board.description.data());
        return 0;
    }
    // The positional option is not marked required, so its absence is caught here.
    if (output.empty()) {
        std::fprintf(stderr, "midas-write: an output file is required\n");
        return 2;
    }
    std::string unknown;
    // On failure, `unknown` holds the first unrecognised name of the comma-separated list.
    auto board = midaswriter::MakeBoards(boardName, settings.seed, unknown);
    if (!board) {
        std::fprintf(stderr, "midas-write: unknown board \"%s\" (see --list-boards)\n", unknown.c_str());
        return 2;
    }
    // Must be set before the file is opened, since the FileWriter options copy the order.
    settings.order = bigEndian ? midaswriter::ByteOrder::Big : midaswriter::ByteOrder::Little;

    try {
        // ByName picks gzip, LZ4, bzip2 or no compression from the file's suffix.
        midaswriter::FileWriter file(output, {midaswriter::Compression::ByName, settings.order});
        midaswriter::WriteRun(file, *board, settings);
        // An explicit close makes a failed final flush throw into the handler below. The
        // FileWriter destructor would swallow it.
        file.close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "midas-write: %s\n", error.what());
        return 1;
    }
    std::printf("midas-write: run %u, %u events (%s) written to %s\n", settings.run, settings.events,
                boardName.c_str(), output.c_str());
    return 0;
}
