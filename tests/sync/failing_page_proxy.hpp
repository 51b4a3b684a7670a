#pragma once

// A loopback proxy in front of the fake plugin server that fails one chosen
// listing of the media library.

#include "support/fake_plugin_server.hpp"

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace orbisle::testing {

// Forwards every request to the fake server, except that the n-th listing
// of the media library (counting from 1) answers 500. The fake server's own
// injections cannot tell one page of the listing from another.
class FailingPageProxy {
public:
    FailingPageProxy(const FakePluginServer& target, int failing_listing)
        : m_client("127.0.0.1", target.port()), m_failing(failing_listing)
    {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path == FakePluginServer::api("/media") && ++m_listings == m_failing) {
                res.status = 500;
                res.set_content("listing failed", "text/plain");
                return;
            }
            httplib::Headers headers;
            if (req.has_header("Authorization"))
                headers.emplace("Authorization", req.get_header_value("Authorization"));
            auto answer = m_client.Get(req.target, headers);
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            res.set_content(answer->body, answer->get_header_value("Content-Type"));
        });
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FailingPageProxy()
    {
        m_server.stop();
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int listings() const { return m_listings; }

private:
    httplib::Server m_server;
    httplib::Client m_client;
    int m_failing;
    std::atomic<int> m_listings{0};
    int m_port = 0;
    std::thread m_thread;
};

} // namespace orbisle::testing
