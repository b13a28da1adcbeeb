#pragma once
/// The folder a run writes into (`pfhost run --output-dir`): every relative output path of its
/// nodes and its run summary go under it, so that runs given different folders share nothing but
/// their inputs.

#include <filesystem>
#include <string>

namespace pfhost {

class OutputDir {
public:
    /// No folder: output paths stay as the nodes give them (relative to the working folder).
    OutputDir() = default;
    explicit OutputDir(std::filesystem::path root);

    /// `path` under the folder when it is relative (the folder itself for an empty path); an
    /// absolute path, or any path when there is no folder, as it is.
    std::string resolve(const std::string& path) const;

    bool empty() const { return root_.empty(); }
    const std::filesystem::path& root() const { return root_; }

    /// Makes the folder and its parents (nothing to do without a folder). False with `error`.
    bool create(std::string& error) const;

private:
    std::filesystem::path root_;
};

} // namespace pfhost
