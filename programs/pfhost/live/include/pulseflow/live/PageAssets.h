#pragma once
/// The live view's own page files (www/), compiled into pfhost so that it serves them wherever it
/// is installed.

#include <span>
#include <string_view>

namespace pflive {

struct PageAsset {
    std::string_view path; ///< "/index.html", "/live.js", ...
    std::string_view body;
};

std::span<const PageAsset> PageAssets();

} // namespace pflive
