// fuzz-seeds OUT [REAL]: writes the seed corpora of the fuzz targets into folders of OUT. Event
// files come from the synthetic data writer (the boards of the rows with RUN_SEEDS in
// plugins/boards.cmake and two set-ups of several boards, 16- and 32-bit bank headers, both byte
// orders; plain, .gz and .lz4), cut-outs of a few events from the real runs in REAL when it
// exists, a histogram file, parameter texts, ODB texts (XML and JSON) behind paths, and the seeds
// of the rows' own seed writers (SEEDS).
#include <pulseflow/boards/VF48Words.h>
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/midas/TMidasEvent.h>
#include <pulseflow/midas/TMidasFile.h>
#include <pulseflow/midaswriter/Board.h>
#include <pulseflow/midaswriter/CombinedBoard.h>
#include <pulseflow/midaswriter/MidasWriter.h>
#include <pulseflow/testing/OdbTestData.h>

#include "Seeds.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace mw = midaswriter;
using fuzzseeds::Bytes;
using fuzzseeds::Write;

void fuzzseeds::Write(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

Bytes Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// `bytes` as a file of each compression in the folders file/, gz/ and lz4/.
void WriteCompressed(const fs::path& out, const std::string& stem, const Bytes& bytes) {
    Write(out / "file" / (stem + ".mid"), bytes);
    for (const char* kind : {"gz", "lz4"}) {
        fs::create_directories(out / kind);
        mw::FileWriter file((out / kind / (stem + ".mid." + kind)).string());
        file.write(bytes);
        file.close();
    }
}

/// A run of `events` data events of `board`, as the bytes of a plain file.
Bytes Run(const std::string& board, std::uint32_t events, bool bank32, mw::ByteOrder order,
          const fs::path& tmp) {
    std::string unknown;
    auto generator = mw::MakeBoards(board, 7, unknown);
    mw::RunSettings settings;
    settings.events = events;
    settings.bank32 = bank32;
    settings.order = order;
    const fs::path file = tmp / "run.mid";
    mw::FileWriter writer(file.string(), {mw::Compression::None, order});
    mw::WriteRun(writer, *generator, settings);
    writer.close();
    return Read(file);
}

/// The data events of a run without its begin- and end-of-run events (their XML is long and of
/// no use to a decoder).
Bytes DataEvents(const Bytes& run) {
    Bytes out;
    for (std::size_t pos = 0; pos + 16 <= run.size();) {
        EventHeader_t header;
        std::memcpy(&header, run.data() + pos, sizeof header);
        const std::size_t end = std::min(run.size(), pos + 16 + header.fDataSize);
        if (header.fEventId != EVENTID_BOR && header.fEventId != EVENTID_EOR)
            out.insert(out.end(), run.begin() + static_cast<std::ptrdiff_t>(pos),
                       run.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end;
    }
    return out;
}

/// The first events of a real run (after its begin-of-run event) in pieces of `per` events.
std::vector<Bytes> RealPieces(const fs::path& file, int pieces, int per) {
    std::vector<Bytes> out;
    TMidasFile reader;
    if (!reader.Open(file.string())) return out;
    TMidasEvent event;
    Bytes piece;
    int inPiece = 0;
    while (static_cast<int>(out.size()) < pieces && reader.Read(&event)) {
        if (event.GetEventId() == EVENTID_BOR || event.GetEventId() == EVENTID_EOR) continue;
        const auto* header = reinterpret_cast<const std::uint8_t*>(event.GetEventHeader());
        const auto* data = reinterpret_cast<const std::uint8_t*>(event.GetData());
        piece.insert(piece.end(), header, header + sizeof(EventHeader_t));
        piece.insert(piece.end(), data, data + event.GetDataSize());
        if (++inPiece == per) {
            out.push_back(std::move(piece));
            piece.clear();
            inPiece = 0;
        }
    }
    return out;
}

Bytes Text(std::uint8_t first, const std::string& text) {
    Bytes b{first};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

void HistogramSeeds(const fs::path& out) {
    pfhisto::Histogram1D uniform("adc", *pfhisto::Axis::Uniform(0, 16, 16));
    pfhisto::Histogram1D edges("tdc", *pfhisto::Axis::Edges({0, 1, 2.5, 10}));
    pfhisto::Histogram2D matrix("adc:tdc", pfhisto::Axis::Uniform(0, 4, 4), pfhisto::Axis::Uniform(0, 3, 3));
    for (int i = 0; i < 40; ++i) {
        uniform.Fill(i % 19 - 1.5);
        edges.Fill(i * 0.3);
        matrix.Fill(i % 5, i % 4 - 0.5);
    }
    pfhisto::Collection c;
    c.title = "seed";
    c.h1 = {&uniform, &edges};
    c.h2 = {&matrix};
    std::string error;
    fs::create_directories(out / "json");
    pfhisto::WriteJson(c, {"adc", "tdc", "adc_tdc"}, out / "json" / "histograms.json", error);
}

void ParamSeeds(const fs::path& out) {
    const std::vector<std::pair<int, std::string>> texts = {{7, "42"},
                                                            {7, "-0x10"},
                                                            {6, "4294967295"},
                                                            {9, "1e-6"},
                                                            {10, "nan"},
                                                            {8, "yes"},
                                                            {13, "WF%2d"},
                                                            {19, "run00042.mid.gz"},
                                                            {20, "10 20 100"},
                                                            {20, "-1"},
                                                            {21, "1 -2 0x7fffffff"},
                                                            {22, "18446744073709551615"},
                                                            {23, "true off 1"},
                                                            {24, "0.5 1e38 -inf"},
                                                            {25, "1e308 2"},
                                                            {26, "a b c"},
                                                            {11, "12"},
                                                            {4, "65535"},
                                                            {1, "255"},
                                                            {3, "x"}};
    int i = 0;
    for (const auto& [code, text] : texts)
        Write(out / "param" / ("p" + std::to_string(i++)), Text(static_cast<std::uint8_t>(code), text));
}

/// Parameter prefixes of the VF48 target (see fuzz_vf48.cxx) in front of VF48 runs.
void Vf48Seeds(const fs::path& out, const Bytes& events) {
    const std::vector<Bytes> prefixes = {
        // WF%2d, no analysis, window 1 us, wait 10 us.
        {0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 100, 0, 0, 4, 0, 0, 0, 0},
        // WF%2d, "-1", modules 32 -1 37.
        {0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 10, 0, 100, 0, 40, 3, 32, 0xFF, 37, 0},
        // WF%2d, MWD "10 20 100".
        {0, 0, 0, 0, 0, 3, 10, 0, 20, 0, 100, 0, 0, 0, 10, 0, 100, 0, 0, 4, 0, 0, 0, 0},
        // WF%2d, smoothing "4 2", huge wait time.
        {0, 0, 0, 0, 0, 2, 4, 0, 2, 0, 0, 0, 0, 0, 10, 0, 0xFF, 0xFF, 0, 4, 0, 0, 0, 0},
        // Every bank in the TIGRESS layout, "0".
        {4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 100, 0, 0, 4, 0, 0, 0, 0},
    };
    int i = 0;
    for (const Bytes& prefix : prefixes) {
        Bytes seed = prefix;
        seed.insert(seed.end(), events.begin(), events.end());
        Write(out / "vf48" / ("vf48-" + std::to_string(i++)), seed);
    }
}

void WaveformSeeds(const fs::path& out) {
    // Two hits, one without samples and one pulse, under each mode.
    const std::vector<Bytes> params = {{1, 0xFF, 0xFF}, {3, 10, 0, 20, 0, 100, 0}, {2, 3, 0, 1, 0}, {1, 0}};
    int i = 0;
    for (Bytes p : params) {
        p.resize(9, 0);
        p.push_back(0);                                  // no second parameter set
        for (std::uint8_t b : {0, 0, 0}) p.push_back(b); // hit 1: offset 0, no samples
        p.insert(p.end(), {5, 0, 8});                    // hit 2: offset 5, 8 samples
        for (int s : {100, 100, 100, 600, 1000, 800, 300, 100}) {
            p.push_back(static_cast<std::uint8_t>(s & 0xFF));
            p.push_back(static_cast<std::uint8_t>(s >> 8));
        }
        Write(out / "waveform" / ("wave-" + std::to_string(i++)), p);
    }
}

/// Module events for the Pulsegram target (see fuzz_pulsegram.cxx): three option bytes, then words.
void PulsegramSeeds(const fs::path& out) {
    namespace w = boards::vf48;
    std::vector<std::uint32_t> pulse = {w::EventHeader(4), w::TimeStampLow(0x100), w::TimeStampHigh(0x100),
                                        w::ChannelHeader(1)};
    for (int i = 0; i < 11; ++i) pulse.push_back(w::Samples(10, 10));
    pulse.insert(pulse.end(), {w::Samples(50, 90), w::Samples(100, 100), w::EventTrailer(4)});
    const std::uint64_t stamp = 0x2000010;
    const std::uint64_t tigressStamp = 0x1000456;
    const std::vector<std::pair<Bytes, std::vector<std::uint32_t>>> seeds = {
        // Module 3 (VF48 layout): two channels with hardware values and samples; option "c".
        {{3, 0, 1},
         {w::EventHeader(7), w::TimeStampLow(stamp), w::TimeStampHigh(stamp), w::ChannelHeader(5),
          w::CfdTime(5), w::PeakTimeHeight(37, 812), w::WidthPedestal(10, 14), w::Charge(9),
          w::Samples(12, 11), w::Samples(22, 21), w::ChannelHeader(2, 1), w::Samples(24, 23),
          w::EventTrailer(7)}},
        // TIGRESS layout, split after three words; option "a".
        {{0x1F, 3, 2},
         {w::EventHeader(0x12), w::TimeStampLow(tigressStamp), w::TimeStampHigh(tigressStamp),
          w::TigressChannelHeader(0, 3), w::TigressSamples(2, 20), w::CfdTime(10), w::EventTrailer(0x12)}},
        // A pulse above its pedestal for the analysis, module 0; option "a".
        {{0, 0, 2}, pulse},
    };
    int i = 0;
    for (const auto& [prefix, words] : seeds) {
        Bytes seed = prefix;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
        seed.insert(seed.end(), bytes, bytes + words.size() * sizeof(std::uint32_t));
        Write(out / "pulsegram" / ("pulsegram-" + std::to_string(i++)), seed);
    }
}

Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

/// The test ODB, as XML and as JSON, behind the lines the ODB targets read first (paths of the
/// query targets; two mappings and a path of the node target).
void OdbSeeds(const fs::path& out) {
    const std::vector<std::string> queries = {"/Det/Run\n/Det/Gains[*]\n", "/Det/Gains[1]\n/Det/Names[*]\n",
                                              "/Det/Flags[*]\n/Det/Nested[*]\n",
                                              "\"/Runinfo/Run number\"\n/Det/\n"};
    const std::vector<std::string> nodes = {"E = /Det/Run\nG = /Det/Gains[*]\n/Det/Counts[*]\n",
                                            "E = /Det/Ints[0]\nE = /Det/Ints[*]\n/Det/Gains[1]\n",
                                            "F = /Det/Flag\nL = /Det/Link\n/Det/NoCount[*]\n"};
    int i = 0;
    for (const std::string& lines : queries) {
        Write(out / "odb-xml" / ("odb-" + std::to_string(i)), Of(lines + odbtest::kXml));
        Write(out / "odb-json" / ("odb-" + std::to_string(i++)), Of(lines + odbtest::kJson));
    }
    i = 0;
    for (const std::string& lines : nodes)
        for (const char* odb : {odbtest::kXml, odbtest::kJson})
            Write(out / "odb-nodes" / ("odb-" + std::to_string(i++)), Of(lines + odb));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: fuzz-seeds OUT [REAL-DATA-FOLDER]" << std::endl;
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path real = argc > 2 ? fs::path(argv[2]) : fs::path();
    fs::remove_all(out);
    const fs::path tmp = out / "tmp";
    fs::create_directories(tmp);
    try {
        // The rows' boards, then set-ups of several boards for the targets that read them together.
        std::vector<std::string> boards = fuzzseeds::BoardRuns();
        boards.insert(boards.end(), {"v785,v1190,io32", "io32,adc-tdc,madc,vf48-wfa"});
        for (const std::string& board : boards) {
            std::string stem = board;
            for (char& c : stem)
                if (c == ',') c = '+';
            for (int variant = 0; variant < 3; ++variant) {
                const bool bank32 = variant == 1;
                const auto order = variant == 2 ? mw::ByteOrder::Big : mw::ByteOrder::Little;
                const std::string name = stem + (variant == 1 ? "-bank32" : variant == 2 ? "-big" : "");
                const Bytes run = Run(board, 3, bank32, order, tmp);
                WriteCompressed(out, name, run);
                if (order == mw::ByteOrder::Little) Write(out / stem / (name + ".mid"), DataEvents(run));
                if (board == "vf48" && variant == 0)
                    Vf48Seeds(out, DataEvents(Run(board, 4, false, order, tmp)));
            }
        }
        std::error_code error;
        if (!real.empty() && fs::is_directory(real, error)) {
            for (const char* name : {"run00626.mid.gz", "run00575.mid.gz", "run00407sub0000.mid.lz4",
                                     "run00410sub0000.mid.lz4"}) {
                int i = 0;
                const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
                for (const Bytes& piece : RealPieces(real / name, 6, 2)) {
                    const std::string pieceName = stem + "-" + std::to_string(i++);
                    WriteCompressed(out, pieceName, piece);
                    // The K600 runs hold V785 (ADC0) and V1190 (TDC0) banks.
                    if (stem == "run00626" || stem == "run00575") {
                        Write(out / "v785" / (pieceName + ".mid"), piece);
                        Write(out / "v1190" / (pieceName + ".mid"), piece);
                    }
                }
            }
        } else {
            std::cerr << "fuzz-seeds: no real data in \"" << real.string() << "\"; synthetic seeds only"
                      << std::endl;
        }
        HistogramSeeds(out);
        ParamSeeds(out);
        WaveformSeeds(out);
        PulsegramSeeds(out);
        OdbSeeds(out);
        fuzzseeds::WriteBoardSeeds(out);
    } catch (const std::exception& e) {
        std::cerr << "fuzz-seeds: " << e.what() << std::endl;
        return 1;
    }
    fs::remove_all(tmp);
    return 0;
}
