#include <pulseflow/live/LiveServer.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>

namespace pflive {

bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& error) {
    std::string portText = text;
    host = "127.0.0.1";
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "\"" + text + "\": write [ADDRESS]:PORT for an IPv6 address";
            return false;
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) {
            error = "\"" + text + "\": put an IPv6 address in brackets ([::1]:8080)";
            return false;
        }
    }
    if (host.empty()) {
        error = "\"" + text + "\": the address before ':' is empty";
        return false;
    }
    int value = -1;
    auto r = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (portText.empty() || r.ec != std::errc() || r.ptr != portText.data() + portText.size() || value < 0 ||
        value > 65535) {
        error = "\"" + text + "\": the port must be a number from 0 to 65535";
        return false;
    }
    port = value;
    return true;
}

LiveServer::LiveServer(const LiveSite& site) : site_(site) {}

LiveServer::~LiveServer() {
    stop();
}

bool LiveServer::listen(const std::string& where, std::string& error) {
    std::string host;
    int port = 0;
    if (!ParseListenAddress(where, host, port, error)) return false;
    // The library ignores SIGPIPE when a server is made; the run's own handler stays.
    struct sigaction pipe {};
    sigaction(SIGPIPE, nullptr, &pipe);
    server_ = std::make_unique<httplib::Server>();
    sigaction(SIGPIPE, &pipe, nullptr);
    httplib::Server& s = *server_;
    s.set_payload_max_length(4096);
    // Address reuse after a restart, but never a port shared with another server.
    s.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_read_timeout(10, 0);
    s.set_write_timeout(30, 0);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Reply r = site_.get(req.path);
        res.status = r.status;
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", r.immutable ? "max-age=3600" : "no-store");
        // Given as a provider of known length: sent as it is, without compressing it on the fly
        // (which costs more than it saves on the machine that runs the analysis), and kept alive
        // while the connection writes it, however the board changes meanwhile.
        auto body = r.body ? r.body : std::make_shared<const std::string>();
        res.set_content_provider(
            body->size(), r.type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, std::min(length, body->size() - offset));
            });
    };
    s.Get(".*", handler);
    errno = 0;
    const int bound = port == 0 ? s.bind_to_any_port(host) : (s.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        error =
            "cannot listen on " + where + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        server_.reset();
        return false;
    }
    const bool v6 = host.find(':') != std::string::npos;
    url_ = "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound) + "/";
    thread_ = std::thread([this, &s] {
        // Signals belong to the run's own thread; the server's threads inherit this mask.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        s.listen_after_bind();
        listenEnded_ = true;
    });
    return true;
}

int WaitForStopSignal() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int signal = 0;
    sigwait(&stop, &signal);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    return signal;
}

void LiveServer::stop() {
    if (!server_) return;
    // A stop before the thread began listening would be lost.
    while (thread_.joinable() && !server_->is_running() && !listenEnded_) std::this_thread::yield();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

} // namespace pflive
