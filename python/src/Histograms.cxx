// pulseflow.load_histograms(): the histograms of a folder with their binnings and statistics as
// NumPy arrays, and the folder's run summary.
#include "Histograms.h"

#include "Bindings.h"
#include "NumpyArrays.h"

#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/runtime/RunSummary.h>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

namespace pfpy {
namespace {

namespace fs = std::filesystem;

/// The bin edges of an axis (bins + 1 numbers).
py::array Edges(const pfhisto::Axis& a) {
    // A 10-bin axis gives 11 edges, edge(0) through edge(10).
    std::vector<double> edges(static_cast<std::size_t>(a.bins()) + 1);
    for (std::int64_t i = 0; i <= a.bins(); ++i) edges[static_cast<std::size_t>(i)] = a.edge(i);
    return Adopt(std::move(edges));
}

/// Count, mean, rms, extremes and sum of the finite values filled.
py::dict Stats(const pfhisto::Moments& m) {
    py::dict d;
    // With nothing filled, mean, min and max are NaN; n, rms and sum are passed on as Moments
    // gives them.
    const bool any = m.n > 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    d["n"] = m.n;
    d["mean"] = any ? m.mean() : nan;
    d["rms"] = m.rms();
    d["min"] = any ? m.min : nan;
    d["max"] = any ? m.max : nan;
    d["sum"] = m.sum();
    return d;
}

// One type serves both dimensions: a 1D histogram leaves the y titles, y edges, y stats and
// unpaired at their defaults.
struct Histogram {
    std::string name, title, xTitle, yTitle;
    int dimensions = 1;
    py::array countsWithFlow; ///< 1D: underflow, bins, overflow; 2D: (x bins + 2, y bins + 2)
    py::array xEdges, yEdges;
    std::uint64_t entries = 0, nan = 0, unpaired = 0;
    bool xAutomatic = false, yAutomatic = false;
    py::dict xStats, yStats;
};

Histogram From1D(const pfhisto::Histogram1D& h) {
    Histogram out;
    out.name = h.name();
    out.title = h.title;
    out.xTitle = h.xTitle;
    // The counts are copied into a new vector before Adopt, because h is only a const reference.
    out.countsWithFlow = Adopt(std::vector<std::uint64_t>(h.counts()));
    out.xEdges = Edges(h.axis());
    out.entries = h.entries();
    out.nan = h.nan();
    out.xAutomatic = h.automatic();
    out.xStats = Stats(h.moments());
    return out;
}

Histogram From2D(const pfhisto::Histogram2D& h) {
    Histogram out;
    out.name = h.name();
    out.title = h.title;
    out.xTitle = h.xTitle;
    out.yTitle = h.yTitle;
    out.dimensions = 2;
    // Stored row by row of y; NumPy's histogram2d convention is counts[x, y].
    const auto nx = static_cast<py::ssize_t>(h.xAxis().bins() + 2),
               ny = static_cast<py::ssize_t>(h.yAxis().bins() + 2);
    // Row-major counts reshape to (ny, nx), and .T then views them as [x, y] without copying. For
    // 3 x bins and 2 y bins, nx = 5 and ny = 4, so rows has shape (4, 5) and the result has shape
    // (5, 4).
    py::array rows = Adopt(std::vector<std::uint64_t>(h.counts())).reshape({ny, nx});
    out.countsWithFlow = rows.attr("T");
    out.xEdges = Edges(h.xAxis());
    out.yEdges = Edges(h.yAxis());
    out.entries = h.entries();
    out.nan = h.nan();
    out.unpaired = h.unpaired();
    out.xAutomatic = h.automaticX();
    out.yAutomatic = h.automaticY();
    out.xStats = Stats(h.xMoments());
    out.yStats = Stats(h.yMoments());
    return out;
}

struct HistogramFolder {
    std::string path, title;
    py::dict histograms;
    py::object run = py::none();
};

// Slicing 1:-1 on each axis drops the under- and overflow, so a 1D array of 12 counts (10 bins)
// gives 10. The result is a view of the same data.
py::object Inner(const py::array& a, int dimensions) {
    py::slice inner(1, -1, 1);
    if (dimensions == 1) return a[inner];
    return a[py::make_tuple(inner, inner)];
}

} // namespace

py::object LoadHistogramFolder(const fs::path& given) {
    std::error_code ec;
    // The path may name a folder or the JSON file itself. If is_directory fails, the path is taken
    // as a file and ReadJson reports any error.
    const bool folder = fs::is_directory(given, ec);
    const fs::path json = folder ? given / pfhisto::kJsonFile : given;
    pfhisto::Loaded loaded;
    std::string error;
    // An unreadable or malformed file raises FormatError.
    if (!pfhisto::ReadJson(json, loaded, error)) Raise(FormatError, error);
    HistogramFolder out;
    out.path = (folder ? given : given.parent_path()).string();
    out.title = loaded.title;
    // The 1D and 2D histograms share one dict, so a 2D histogram with a 1D one's name replaces it.
    for (const auto& h : loaded.h1) out.histograms[py::str(h.name())] = From1D(h);
    for (const auto& h : loaded.h2) out.histograms[py::str(h.name())] = From2D(h);
    nlohmann::ordered_json run;
    std::string runError;
    // run.json is optional. A bare file name has an empty parent, read as ".". If reading fails,
    // run stays None and runError is not used.
    if (pfhost::ReadRunFile(out.path.empty() ? "." : out.path, run, runError))
        out.run = py::module_::import("json").attr("loads")(
            run.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return py::cast(std::move(out));
}

void AddHistograms(py::module_& m) {
    py::class_<Histogram>(m, "Histogram", R"(One histogram of a folder.

counts are the bins without under- and overflow (2D: counts[x, y], as numpy.histogram2d gives
them); counts_with_flow adds them on every side; edges (x_edges, y_edges) are the bin edges.)")
        .def_readonly("name", &Histogram::name)
        .def_readonly("title", &Histogram::title)
        .def_readonly("x_title", &Histogram::xTitle)
        .def_readonly("y_title", &Histogram::yTitle)
        .def_readonly("dimensions", &Histogram::dimensions)
        .def_readonly("counts_with_flow", &Histogram::countsWithFlow)
        .def_property_readonly("counts",
                               [](const Histogram& h) { return Inner(h.countsWithFlow, h.dimensions); })
        .def_property_readonly("edges", [](const Histogram& h) { return h.xEdges; })
        .def_readonly("x_edges", &Histogram::xEdges)
        .def_readonly("y_edges", &Histogram::yEdges)
        .def_property_readonly("underflow",
                               [](const Histogram& h) -> py::object {
                                   // Only 1D has a single under- and overflow cell; a 2D histogram
                                   // has flow along every side, so it gives None here.
                                   if (h.dimensions != 1) return py::none();
                                   return h.countsWithFlow[py::int_(0)];
                               })
        .def_property_readonly("overflow",
                               [](const Histogram& h) -> py::object {
                                   if (h.dimensions != 1) return py::none();
                                   return h.countsWithFlow[py::int_(-1)];
                               })
        .def_readonly("entries", &Histogram::entries, "Values filled (pairs for 2D), NaN and flow included")
        .def_readonly("nan", &Histogram::nan)
        .def_readonly("unpaired", &Histogram::unpaired, "2D: values that had no partner")
        .def_readonly("automatic", &Histogram::xAutomatic, "The x binning was chosen from the data")
        .def_readonly("y_automatic", &Histogram::yAutomatic)
        .def_readonly("stats", &Histogram::xStats, "n, mean, rms, min, max, sum of the finite (x) values")
        .def_readonly("y_stats", &Histogram::yStats)
        .def("__repr__", [](const Histogram& h) {
            return "<pulseflow.Histogram " + h.name + ", " + std::to_string(h.dimensions) + "D, " +
                   std::to_string(h.entries) + " entries>";
        });

    // Kept as a named object so AddMapping can be applied to it after the attributes are defined.
    py::class_<HistogramFolder> folder(
        m, "HistogramFolder",
        "The histograms of one folder, a mapping of names to Histogram, with its "
        "run summary");
    folder.def_readonly("path", &HistogramFolder::path)
        .def_readonly("title", &HistogramFolder::title)
        .def_readonly("histograms", &HistogramFolder::histograms)
        .def_readonly("run", &HistogramFolder::run, "The folder's run.json as a dict, or None")
        .def("__len__", [](const HistogramFolder& f) { return py::len(f.histograms); });
    AddMapping(folder, &HistogramFolder::histograms);

    // The lambda fixes the Python signature to one path argument named folder.
    m.def(
        "load_histograms", [](const fs::path& path) { return LoadHistogramFolder(path); }, py::arg("folder"),
        "The histograms of a folder written by the histogram node or pfhost merge (or of its "
        "histograms.json)");
}

} // namespace pfpy
