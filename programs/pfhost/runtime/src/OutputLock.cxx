#include <pulseflow/runtime/OutputLock.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pfhost {
namespace {

namespace fs = std::filesystem;

fs::path LockFileOf(const std::string& output) {
    std::error_code ec;
    fs::path target = fs::weakly_canonical(fs::absolute(output, ec), ec);
    if (!target.has_filename()) target = target.parent_path();
    return target.parent_path() / ("." + target.filename().string() + ".lock");
}

/// The process number written into a lock file by its holder; empty when there is none.
std::string HolderOf(int fd) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    std::string pid(text, n > 0 ? static_cast<size_t>(n) : 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid;
}

} // namespace

OutputLocks::~OutputLocks() {
    release();
}

bool OutputLocks::acquire(const std::vector<std::string>& paths, std::string& error) {
    for (const std::string& output : paths) {
        const fs::path file = LockFileOf(output);
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        // The holder removes its lock file when it ends; a file locked after that is no longer the
        // one at the path, so take the path's file again.
        for (int attempt = 0;; ++attempt) {
            const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            // Where no lock file can be made, no other run can write the output either: its writer
            // reports the folder it cannot make.
            if (fd < 0) break;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int why = errno;
                const std::string holder = HolderOf(fd);
                close(fd);
                if (why != EWOULDBLOCK) break;
                release();
                error = output + " is being written by another run" +
                        (holder.empty() ? std::string() : " (process " + holder + ")") +
                        "; wait for it to end, or give this run another output";
                return false;
            }
            struct stat held {
            }, named{};
            if (fstat(fd, &held) == 0 && stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                const std::string pid = std::to_string(getpid()) + "\n";
                if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                    // The holder's number only makes the message of a refused run clearer.
                }
                held_.push_back({fd, file.string()});
                break;
            }
            close(fd);
            if (attempt == 100) break;
        }
    }
    return true;
}

void OutputLocks::release() {
    // Removed while still locked: a run that opened it meanwhile finds it gone and takes a new one.
    for (const Held& h : held_) {
        unlink(h.file.c_str());
        close(h.fd);
    }
    held_.clear();
}

} // namespace pfhost
