// pulseflow.run_graph(): a graph run exactly as `pfhost run` runs it (the same code: its exit
// status, run.json), with the histograms and tables it wrote read back.
#include "Bindings.h"
#include "Histograms.h"
#include "ParameterText.h"
#include "PluginSearch.h"
#include "Tables.h"

#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/run/RunGraph.h>
#include <pulseflow/run/RunSignals.h>
#include <pulseflow/runtime/GraphFile.h>
#include <pulseflow/runtime/StdoutSilencer.h>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstdio>
#include <iostream>
#include <optional>

namespace pfpy {
namespace {

namespace fs = std::filesystem;

// Filled in RunGraph: the dicts start empty and ReadOutputs fills them; exposed to Python
// read-only.
struct RunResult {
    int exitCode = 0;
    std::string status;
    py::object summary;
    py::dict folders;    ///< HistogramFolder by folder
    py::dict tables;     ///< Table by file
    py::dict histograms; ///< Histogram by name (by "FOLDER/NAME" when two folders hold one name)
};

/// "NODE.INPUT=TEXT" overrides from a dict (a list value sets the input once per item) or a list
/// of such texts.
std::vector<std::string> Overrides(const py::object& given) {
    std::vector<std::string> out;
    // None means no overrides.
    if (given.is_none()) return out;
    if (py::isinstance<py::dict>(given)) {
        // Each key becomes the target and each list item its own entry: {"a.x": [1, 2]} gives
        // "a.x=" plus the text of 1, then "a.x=" plus the text of 2. Only a list is split this
        // way; a tuple goes to ParameterText as one value.
        for (const auto& [key, value] : given.cast<py::dict>()) {
            const std::string target = py::str(key).cast<std::string>();
            if (py::isinstance<py::list>(value))
                for (const py::handle& item : value) out.push_back(target + "=" + ParameterText(item));
            else
                out.push_back(target + "=" + ParameterText(value));
        }
        return out;
    }
    // Any other iterable: each item is used as the full "NODE.INPUT=TEXT" string.
    for (const py::handle& item : given) out.push_back(py::str(item).cast<std::string>());
    return out;
}

// Gives, for example, "the run failed; nodeA: its message; nodeB: its message".
std::string FailureText(const pfhost::RunSummary& run) {
    std::string text = std::string("the run ") + pfhost::StatusText(run.status);
    for (const auto& f : run.failures) text += "; " + f.node + ": " + f.what;
    return text;
}

/// Reads back what the run wrote: every histogram folder and every table it reported.
void ReadOutputs(const pfhost::RunSummary& run, RunResult& result) {
    for (const auto& out : run.outputs) {
        // The error_code overload keeps exists() from throwing; a check that fails counts as
        // absent.
        std::error_code ec;
        const fs::path path = out.folder;
        // Folder outputs holding the histogram JSON become HistogramFolders, and file outputs that
        // look like HDF5 become Tables. Every other output is skipped.
        if (!out.file && fs::exists(path / pfhisto::kJsonFile, ec)) {
            py::object folder = LoadHistogramFolder(path);
            result.folders[py::str(out.folder)] = folder;
            for (const auto& [name, h] : folder.attr("histograms").cast<py::dict>()) {
                // The first folder to hold a name keeps the bare key; a later one gets
                // "FOLDER/NAME". With folders "a" then "b" both holding "x", the keys are "x" and
                // "b/x".
                py::str key = result.histograms.contains(name)
                                  ? py::str(out.folder + "/" + py::str(name).cast<std::string>())
                                  : py::str(name);
                result.histograms[key] = h;
            }
        } else if (out.file && LooksLikeHdf5(path)) {
            result.tables[py::str(out.folder)] = LoadTable(path);
        }
    }
}

RunResult RunGraph(const std::string& graph, const py::object& overrides, bool strict, bool quiet, bool check,
                   const std::vector<std::string>& pluginPath, const std::optional<std::string>& outputDir) {
    pfhost::GraphSpec spec;
    // A graph file that cannot be loaded raises GraphError before any run starts.
    try {
        spec = pfhost::LoadGraphFile(graph);
    } catch (const pfhost::GraphError& e) {
        Raise(GraphError, e.what());
    }
    const std::vector<std::string> sets = Overrides(overrides);
    pfhost::CommonOptions common;
    common.pluginPath = PluginSearchPath(pluginPath);
    // Python's buffered stdout is flushed first, so text printed earlier from Python comes before
    // what the nodes write.
    py::module_::import("sys").attr("stdout").attr("flush")();
    pfhost::RunOutcome outcome;
    {
        // The GIL is released for the whole run so other Python threads keep running; nothing in
        // this block touches Python objects.
        py::gil_scoped_release unlocked;
        std::optional<pfhost::StdoutSilencer> silence;
        // The silencer lives only inside this block, so output is discarded only during the run.
        if (quiet) silence.emplace();
        // Ctrl-C stops the run as it stops pfhost run; KeyboardInterrupt is raised below.
        pfhost::RunSignals signals;
        outcome = pfhost::RunGraphSpec(
            common, spec, sets, {.progress = false, .strict = strict, .outputDir = outputDir.value_or("")},
            pfhost::Messages(std::cerr, "pfhost: "), &signals);
        // Both C++ and C stdout buffers are flushed inside the block, while the silencer still
        // exists, so pending node output is handled before the silencer is destroyed.
        std::cout.flush();
        std::fflush(stdout);
    }
    // A refused graph raises GraphError and gives no result. A stopped run sets KeyboardInterrupt
    // as the Python error, and error_already_set carries it out through pybind11.
    if (outcome.status == pfhost::ExitStatus::Refused) Raise(GraphError, outcome.error);
    if (outcome.status == pfhost::ExitStatus::Stopped) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    RunResult result;
    result.exitCode = pfhost::ExitCode(outcome.status);
    result.status = pfhost::StatusText(outcome.run.status);
    // The run summary goes through JSON text so Python receives plain dicts and lists. The replace
    // handler substitutes invalid UTF-8 instead of throwing.
    result.summary = py::module_::import("json").attr("loads")(
        pfhost::RunJson(outcome.run).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Outputs are read even for runs that did not complete, so a RunError's result holds what was
    // written.
    ReadOutputs(outcome.run, result);
    // With check set, a failed or output-cut run raises RunError whose result attribute holds the
    // whole RunResult.
    if (check && outcome.status != pfhost::ExitStatus::Complete) {
        py::object error = RunError(py::str(FailureText(outcome.run)));
        error.attr("result") = py::cast(std::move(result));
        PyErr_SetObject(RunError.ptr(), error.ptr());
        throw py::error_already_set();
    }
    return result;
}

} // namespace

void AddGraphRuns(py::module_& m) {
    py::class_<RunResult>(m, "RunResult",
                          "What a graph run made: its exit status, run summary, histograms and tables")
        .def_readonly("exit_code", &RunResult::exitCode,
                      "As pfhost run's: 0 complete, 1 failed, 4 output cut")
        .def_readonly("status", &RunResult::status, "\"complete\", \"failed\", \"output cut\"")
        .def_readonly("summary", &RunResult::summary, "The run summary (run.json) as a dict")
        .def_readonly("folders", &RunResult::folders, "HistogramFolder by folder")
        .def_readonly("histograms", &RunResult::histograms,
                      "Histogram by name, over every folder (FOLDER/NAME for a name two folders hold)")
        .def_readonly("tables", &RunResult::tables, "Table by file")
        .def("__repr__", [](const RunResult& r) { return "<pulseflow.RunResult " + r.status + ">"; });

    // py::kw_only() after overrides leaves only graph and overrides positional; every other option
    // must be passed by keyword.
    m.def("run_graph", &RunGraph, py::arg("graph"), py::arg("overrides") = py::none(), py::kw_only(),
          py::arg("strict") = false, py::arg("quiet") = false, py::arg("check") = true,
          py::arg("plugin_path") = std::vector<std::string>{}, py::arg("output_dir") = py::none(),
          R"(Runs a graph file as `pfhost run` does and returns its RunResult.

overrides: {"node.input": value} (a list value sets the input once per item) or ["node.input=text", ...],
as pfhost run --set. strict: warnings fail the run. quiet: the nodes' standard output is discarded.
output_dir: as pfhost run --output-dir, the folder under which the nodes' relative outputs and run.json go.
A graph that cannot be built raises GraphError; Ctrl-C stops the run (its outputs hold part of it)
and raises KeyboardInterrupt; a run that does not complete raises RunError (with the result) unless
check is False.)");
}

} // namespace pfpy
