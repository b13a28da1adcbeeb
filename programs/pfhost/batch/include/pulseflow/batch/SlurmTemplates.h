#pragma once
/// The templates of the Slurm scripts (slurm/*.in beside the sources), compiled into pfhost so that
/// it writes the scripts wherever it is installed. A template holds @NAME@ where a value goes; a
/// line of only @NAME@ stands for zero or more whole lines.

#include <span>
#include <string_view>

namespace pfhost {

struct SlurmTemplate {
    std::string_view name; ///< "array.sh.in", "merge.sh.in", "submit.in", "submit-merge.in"
    std::string_view text;
};

std::span<const SlurmTemplate> SlurmTemplates();

} // namespace pfhost
