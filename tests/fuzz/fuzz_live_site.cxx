// The live view's site on arbitrary request paths, over a gallery, a live run and a JSROOT folder
// made once: nothing outside them is ever served, and only names known beforehand give 200.
#include "FuzzSupport.h"
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/live/LiveBoard.h>
#include <pulseflow/live/LiveSite.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Text written only to secret.txt, outside every served folder; a reply body that contains it
// means a file outside them was served.
constexpr std::string_view kSecret = "SECRET-OUTSIDE-THE-GALLERY";

// Builds secret.txt beside a jsroot folder and a run folder, and places a symbolic link to
// secret.txt inside each of them; the board holds a live run and a run read from the folder.
struct Fixture {
    fs::path dir;
    pflive::LiveBoard board;
    std::unique_ptr<pflive::LiveSite> site;

    Fixture() {
        // The process id keeps parallel fuzz processes apart, and remove_all clears what an
        // earlier process with the same id left behind.
        dir = fs::temp_directory_path() / ("pf-fuzz-live-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "jsroot" / "modules");
        std::ofstream(dir / "secret.txt") << kSecret;
        std::ofstream(dir / "jsroot" / "modules" / "main.mjs") << "export {};";
        std::error_code ec;
        // The error_code form keeps a failed link from throwing, so the fixture is still built
        // without it.
        fs::create_symlink(dir / "secret.txt", dir / "jsroot" / "modules" / "link.mjs", ec);
        pfhisto::Histogram1D h("ADCValue", *pfhisto::Axis::Uniform(0, 4, 4));
        h.Fill(1);
        std::string error;
        pfhisto::WriteFolder(dir / "run", {"Run 1", {&h}, {}}, error, {.pictures = false});
        // The link takes the name of a file the run folder could list, so a request for it must
        // not return the secret.
        fs::create_symlink(dir / "secret.txt", dir / "run" / "ADCValue.png", ec);
        pflive::RunEntry live;
        live.live = true;
        board.add(live);
        board.publish("1", std::make_shared<const std::string>("{}"), 1);
        pflive::RunEntry folder;
        folder.folder = (dir / "run").string();
        folder.files = true;
        board.add(folder);
        site = std::make_unique<pflive::LiveSite>(board, dir / "jsroot");
    }
    // The fixture is a function-local static, so this runs once at program exit.
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and shared by every later one.
    static Fixture fixture;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const pflive::Reply r = fixture.site->get(path);
    if (r.body && r.body->find(kSecret) != std::string::npos) std::abort();
    if (r.status == 200) {
        // The page, the runs, the two runs' data and files, the one JSROOT file: nothing else.
        static const std::string_view known[] = {"/",
                                                 "/index.html",
                                                 "/live.js",
                                                 "/live.css",
                                                 "/runs.json",
                                                 "/runs/1/histograms.json",
                                                 "/runs/2/histograms.json",
                                                 "/runs/2/index.html",
                                                 "/runs/2/ADCValue.csv",
                                                 "/jsroot/modules/main.mjs"};
        // Only exact matches count: for example "/runs.json?x" or "//runs.json" answered with 200
        // aborts.
        bool found = false;
        for (std::string_view k : known) found = found || path == k;
        if (!found) std::abort();
    }
    return 0;
}
