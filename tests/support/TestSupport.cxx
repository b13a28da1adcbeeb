/*
 * Test helpers run the build's programs and capture what they produce. CaptureFd points a file
 * descriptor at a temporary file with dup2 and restores it in finish. TempDir owns a uniquely
 * named folder. The path helpers prefer environment variables over compiled defaults. RunCommand
 * wraps a shell line so that its output and errors go to files inside a TempDir, then reads those
 * files back. RunGraph writes a YAML graph and sends a pfhost command through RunCommand.
 */
#include <pulseflow/testing/TestSupport.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pftest {

// Flushing first sends output that was buffered earlier to the real descriptor rather than into
// the capture. saved_ keeps the original descriptor so that finish can put it back.
CaptureFd::CaptureFd(int fd) : fd_(fd) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    file_ = std::tmpfile();
    if (!file_) throw std::runtime_error("tmpfile failed");
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
}

CaptureFd::~CaptureFd() {
    finish();
}

// Only the first call does the work. Later calls, including the one from the destructor, return
// the stored text.
std::string CaptureFd::finish() {
    if (done_) return text_;
    done_ = true;
    // This flush moves buffered writes made during the capture into the temporary file before the
    // descriptor is restored.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
    std::fclose(file_);
    return text_;
}

std::string StdoutOf(const std::function<void()>& fn) {
    CaptureFd capture(1);
    fn();
    return capture.finish();
}

// The loop tries up to 100 random names. create_directory returns false when a folder with that
// name already exists, so a name clash just moves on to the next attempt.
TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("pftest-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps remove_all from throwing inside the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A variable that is set but empty counts as unset.
static fs::path EnvPath(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return fs::path(v && *v ? v : fallback).lexically_normal();
}

fs::path BuildDir() {
    return EnvPath("PF_BUILD_DIR", PF_BUILD_DIR_DEFAULT);
}
fs::path SourceDir() {
    return EnvPath("PF_SOURCE_DIR", PF_SOURCE_DIR_DEFAULT);
}
fs::path LibraryDir() {
    return BuildDir() / PF_LIBRARY_DIR_NAME;
}
fs::path PluginDir() {
    return LibraryDir() / "pfhost" / "plugins";
}
fs::path PfhostPath() {
    return BuildDir() / "bin" / "pfhost";
}

fs::path TestPluginDir() {
    return BuildDir() / "tests" / "plugins";
}

std::string TestPluginOption() {
    return "--plugin-path " + ShellQuote(TestPluginDir().string());
}

fs::path RealDataDir() {
    fs::path p = EnvPath("PF_SHARED_DATA", PF_SHARED_DATA_DEFAULT);
    std::error_code ec;
    if (p.empty() || !fs::is_directory(p / "real", ec)) return {};
    return p / "real";
}

// Each single quote closes the quoting, adds an escaped quote and opens the quoting again, so it's
// becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

CommandResult RunCommand(const std::string& command) {
    TempDir dir;
    fs::path out = dir / "out", err = dir / "err";
    // The parentheses make the redirections cover the whole command, including pipes and lists.
    // Reading from /dev/null keeps the command from waiting for input.
    std::string full =
        "( " + command + " ) >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " </dev/null";
    int status = std::system(full.c_str());
    CommandResult r;
    // A command that does not exit normally, for example one killed by a signal, reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

CommandResult RunGraph(const fs::path& dir, const std::string& yaml, const std::string& args) {
    fs::path graph = dir / "graph.yaml";
    WriteFile(graph, yaml);
    // args is added without quoting, so it can carry several options.
    return RunCommand(ShellQuote(PfhostPath().string()) + " run " + ShellQuote(graph.string()) + " " + args);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace pftest
