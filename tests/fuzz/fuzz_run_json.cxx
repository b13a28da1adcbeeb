// run.json on arbitrary text: what `pfhost batch` reads of a run (--resume,
// --merge-only) and what `pfhost merge` makes of the summaries of the folders it adds up.
#include "FuzzSupport.h"
#include <pulseflow/batch/MergeRuns.h>
#include <pulseflow/batch/RunResult.h>
#include <pulseflow/runtime/RunSummary.h>

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::ordered_json doc;
    std::string error;
    if (!pfhost::ParseRunText(text, "run.json", doc, error)) return 0;

    pfhost::BatchPlan plan;
    plan.options.input = "src.file";
    plan.graphDigest = "0123456789abcdef";
    const pfhost::BatchRun run{"run00042.mid", "run00042", "out/runs/run00042", 0};
    pfhost::RunResultOf(plan, run, doc);

    const std::vector<pfhost::MergedFolder> folders{{"a", "a", doc}, {"b", "b", doc}};
    pfhost::SameRun(folders);
    pfhost::DifferentGraphs(folders);
    pfhost::MergedInputs(folders);
    pfhost::MergedSources(folders);
    pfhost::MergedRunJson(folders, "sum")
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
