#pragma once
/// Helpers shared by the test binaries: captured output, temporary folders, paths of the build,
/// running commands, and the shared real-data folder.

#include <filesystem>
#include <functional>
#include <string>

namespace pftest {

/// Captures everything written to file descriptor 1 (std::cout and printf alike) or 2 while it lives.
class CaptureFd {
public:
    explicit CaptureFd(int fd = 1);
    ~CaptureFd();
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;
    /// Stops capturing and returns what was written.
    std::string finish();

private:
    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    bool done_ = false;
    std::string text_;
};

/// What `fn` writes to standard output.
std::string StdoutOf(const std::function<void()>& fn);

/// A fresh folder removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Writes `text` to a file.
void WriteFile(const std::filesystem::path& file, const std::string& text);
/// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

/// The build tree, the source tree, the build's shared-library folder and its plug-in folder
/// (PF_BUILD_DIR and PF_SOURCE_DIR override the configured paths).
std::filesystem::path BuildDir();
std::filesystem::path SourceDir();
std::filesystem::path LibraryDir();
std::filesystem::path PluginDir();
/// The build's pfhost program.
std::filesystem::path PfhostPath();
/// The folder of the plug-ins that exist only for tests, and the pfhost option that adds it.
std::filesystem::path TestPluginDir();
std::string TestPluginOption();

/// The shared real-data folder (PF_SHARED_DATA overrides the configured one), or empty when absent.
std::filesystem::path RealDataDir();

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs a shell command, capturing its standard output and standard error separately.
CommandResult RunCommand(const std::string& command);

/// Writes `yaml` to a graph file in `dir` and runs `pfhost run` on it with `args` appended.
CommandResult RunGraph(const std::filesystem::path& dir, const std::string& yaml,
                       const std::string& args = "");

/// True when `part` occurs in `text`.
bool Contains(const std::string& text, const std::string& part);

/// Quotes a text as one shell word.
std::string ShellQuote(const std::string& text);

} // namespace pftest

/// Skips the test when the shared real-data folder (or `file` in it) is absent.
#define PF_REQUIRE_REAL_DATA(file)                                                                           \
    do {                                                                                                     \
        if (::pftest::RealDataDir().empty() || !std::filesystem::exists(::pftest::RealDataDir() / (file)))   \
            GTEST_SKIP() << "real data " << (file) << " not available";                                      \
    } while (0)
