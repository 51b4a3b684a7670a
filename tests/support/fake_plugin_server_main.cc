// fake-plugin-server --user U --password P [--site-name N] [--site-icon-url URL]
//
// Serves the fake plugin on 127.0.0.1, prints one line
// {"port": N, "control_port": M} once it listens, and runs until its standard
// input closes or it gets SIGTERM/SIGINT.
//
// The control port (also 127.0.0.1 only, no authentication: it exists for
// tests) sets up the library and failures in one call each:
//   POST /media  {"media": [{"filename", "bytes" | "bytes_base64", "status",
//                 "mime_type", "relative_path", "alt_text", "caption",
//                 "description", "width", "height"}, ...]}  -> {"ids": [...]}
//   POST /fail   {"method", "path", "request": n, "status", "body"}
//                the n-th request (from now, 1-based) of method + path
//                answers status and body instead of its work  -> {}
//                With "delay_ms" instead of status and body, that request
//                waits so long and then does its normal work. "headers"
//                ({"Retry-After": "30"}) go with the answer.
//   GET /requests  -> {"requests": [{"method", "path", "query"}, ...]}
//                every request the plugin received, in order

#include "fake_plugin_server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
using orbisle::testing::FakeMedia;
using orbisle::testing::FakePluginServer;
using orbisle::testing::Injection;

std::string decode_base64(std::string_view text)
{
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string_view::npos)
            continue; // padding and line breaks
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

FakeMedia media_of(const Json& j)
{
    FakeMedia m;
    m.filename = j.at("filename").get<std::string>();
    if (j.contains("bytes_base64"))
        m.bytes = decode_base64(j.at("bytes_base64").get<std::string>());
    else
        m.bytes = j.value("bytes", std::string{});
    m.status = j.value("status", m.status);
    m.mime_type = j.value("mime_type", m.mime_type);
    m.relative_path = j.value("relative_path", std::string{});
    m.alt_text = j.value("alt_text", std::string{});
    m.caption = j.value("caption", std::string{});
    m.description = j.value("description", std::string{});
    if (j.contains("width"))
        m.width = j.at("width").get<std::uint32_t>();
    if (j.contains("height"))
        m.height = j.at("height").get<std::uint32_t>();
    return m;
}

void answer(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Runs `work` on the parsed body; malformed requests answer 400 with the reason.
template <typename Work>
httplib::Server::Handler control(Work work)
{
    return [work](const httplib::Request& req, httplib::Response& res) {
        try {
            answer(res, 200, work(Json::parse(req.body)));
        } catch (const std::exception& error) {
            answer(res, 400, Json{{"error", error.what()}});
        }
    };
}

void add_control_routes(httplib::Server& control_server, FakePluginServer& plugin)
{
    control_server.Post("/media", control([&plugin](const Json& body) {
        Json ids = Json::array();
        for (const auto& entry : body.at("media"))
            ids.push_back(plugin.add_media(media_of(entry)));
        return Json{{"ids", ids}};
    }));
    control_server.Post("/fail", control([&plugin](const Json& body) {
        const auto method = body.at("method").get<std::string>();
        const auto path = body.at("path").get<std::string>();
        const int request = body.value("request", 1);
        if (request < 1)
            throw std::invalid_argument("request counts from 1");
        // The requests before the failing one pass through untouched; rules
        // apply in order and drop out once used up.
        if (request > 1)
            plugin.inject(method, path, Injection::delay(std::chrono::milliseconds(0)), request - 1);
        if (body.contains("delay_ms")) {
            plugin.inject(method, path, Injection::delay(std::chrono::milliseconds(body.at("delay_ms").get<int>())), 1);
        } else {
            std::vector<std::pair<std::string, std::string>> headers;
            const Json asked = body.value("headers", Json::object());
            for (const auto& [name, value] : asked.items())
                headers.emplace_back(name, value.get<std::string>());
            plugin.inject(method, path,
                          Injection::respond(body.value("status", 500),
                                             body.value("body", std::string(R"({"code":"injected","message":"Injected failure"})")),
                                             std::move(headers)),
                          1);
        }
        return Json::object();
    }));
    control_server.Get("/requests", [&plugin](const httplib::Request&, httplib::Response& res) {
        Json requests = Json::array();
        for (const auto& request : plugin.requests())
            requests.push_back({{"method", request.method}, {"path", request.path}, {"query", request.query}});
        answer(res, 200, Json{{"requests", requests}});
    });
}

} // namespace

int main(int argc, char** argv)
{
    orbisle::testing::FakePluginServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "fake-plugin-server: " << flag << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (flag == "--user")
            options.username = value;
        else if (flag == "--password")
            options.password = value;
        else if (flag == "--site-name")
            options.site_name = value;
        else if (flag == "--site-icon-url")
            options.site_icon_url = value;
        else {
            std::cerr << "fake-plugin-server: unknown option " << flag << "\n";
            return 2;
        }
    }

    // Every thread started from here on leaves these signals to sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    orbisle::testing::FakePluginServer server(options);
    httplib::Server control_server;
    add_control_routes(control_server, server);
    const int control_port = control_server.bind_to_any_port("127.0.0.1");
    if (control_port < 0) {
        std::cerr << "fake-plugin-server: cannot listen for control\n";
        return 1;
    }
    std::thread control_thread([&control_server] { control_server.listen_after_bind(); });
    std::cout << "{\"port\": " << server.port() << ", \"control_port\": " << control_port << "}" << std::endl;

    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();

    int received = 0;
    sigwait(&signals, &received);
    control_server.stop();
    control_thread.join();
    return 0;
}
