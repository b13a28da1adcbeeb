/*
 * Sends standard output to /dev/null for the object's lifetime and then restores it, flushing both
 * the C++ and C streams at each switch so text goes where it was written.
 */
#include <pulseflow/runtime/StdoutSilencer.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace pfhost {

StdoutSilencer::StdoutSilencer() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

StdoutSilencer::~StdoutSilencer() {
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
}

} // namespace pfhost
