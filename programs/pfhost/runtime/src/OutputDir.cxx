/*
 * Places relative output paths under an optional root folder and creates that folder; an empty
 * root leaves paths as given.
 */
#include <pulseflow/runtime/OutputDir.h>

#include <system_error>

namespace pfhost {

OutputDir::OutputDir(std::filesystem::path root) : root_(std::move(root)) {}

// Example: root "out" and "hist/../a" give "out/a"; an absolute path comes back unchanged.
std::string OutputDir::resolve(const std::string& path) const {
    const std::filesystem::path p(path);
    if (root_.empty() || p.is_absolute()) return path;
    if (path.empty()) return root_.string();
    return (root_ / p).lexically_normal().string();
}

bool OutputDir::create(std::string& error) const {
    if (root_.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    // The directory check catches a file at the root's path; when it sets no error code, the
    // message names that case.
    if (!ec && std::filesystem::is_directory(root_, ec)) return true;
    error = "cannot create the output folder " + root_.string() + ": " +
            (ec ? ec.message() : std::string("a file of that name is in the way"));
    return false;
}

} // namespace pfhost
