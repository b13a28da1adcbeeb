#pragma once
/// Sends standard output to /dev/null while it lives, so that node chatter ("instantiated",
/// "deleted") stays out of a listing.

namespace pfhost {

class StdoutSilencer {
public:
    StdoutSilencer();
    ~StdoutSilencer();
    StdoutSilencer(const StdoutSilencer&) = delete;
    StdoutSilencer& operator=(const StdoutSilencer&) = delete;

private:
    int saved_ = -1;
};

} // namespace pfhost
