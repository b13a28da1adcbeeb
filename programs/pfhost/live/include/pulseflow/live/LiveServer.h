#pragma once
/// The live view's HTTP server: answers GET (and HEAD) requests from a LiveSite on threads of its
/// own, from listen() until stop() or destruction.

#include <pulseflow/live/LiveSite.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace pflive {

/// "[ADDR:]PORT" as given to --serve: ADDR a name or IPv4 address, or an IPv6 address in
/// brackets ("[::1]:8080"); without it 127.0.0.1. PORT 0 lets the system choose. False, with
/// `error`, for anything else.
bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& error);

/// Waits until SIGINT or SIGTERM arrives (Ctrl-C) and returns it; the signal is taken, so it does
/// not end the program. The server's threads never take these signals.
int WaitForStopSignal();

class LiveServer {
public:
    explicit LiveServer(const LiveSite& site);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    /// Listens on "[ADDR:]PORT" and serves from then on. False, with `error`, when the address is
    /// not one or cannot be listened on.
    bool listen(const std::string& where, std::string& error);
    /// "http://ADDR:PORT/", with the port actually listened on.
    const std::string& url() const { return url_; }
    /// Stops serving; open requests are finished first.
    void stop();

private:
    const LiveSite& site_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    std::string url_;
};

} // namespace pflive
