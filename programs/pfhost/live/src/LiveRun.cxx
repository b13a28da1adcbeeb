/*
 * Members are built in declaration order, so the site, the server and the feed find the board
 * ready, and destruction stops the server before the site and the board go.
 */
#include <pulseflow/live/LiveRun.h>

namespace pflive {

LiveRun::LiveRun(pfhost::Graph& graph, const pfhost::Messages& messages)
    : site_(board_, FindJsroot()), server_(site_), feed_(board_, graph, kSnapshotSeconds, messages) {}

bool LiveRun::listen(const std::string& where, std::string& error) {
    return server_.listen(where, error);
}

std::string LiveRun::notes() const {
    return site_.jsrootFiles() ? std::string() : JsrootMissing();
}

} // namespace pflive
