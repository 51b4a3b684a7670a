// fake-plugin-server --user U --password P [--site-name N] [--site-icon-url URL]
//
// Serves the fake plugin on 127.0.0.1, prints one line {"port": N, "control": C}
// once it listens, and runs until its standard input closes or it gets
// SIGTERM/SIGINT.
//
// The control port (also 127.0.0.1) lets a browser test act as WordPress:
//   POST /inject  {"method", "path", "status", "body", "times"}  makes a route fail,
//                 or with {"delay_ms"} instead of a status, answer late
//   POST /clear                                                  removes every injection
//   POST /media   {"filename", "bytes", "mime_type"}             adds an attachment
//   GET  /media                                                  [{"id", "status", "filename"}]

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

    using Json = nlohmann::json;
    httplib::Server control;
    auto answer = [](httplib::Response& res, const Json& body) { res.set_content(body.dump(), "application/json"); };
    control.Post("/inject", [&](const httplib::Request& req, httplib::Response& res) {
        const Json j = Json::parse(req.body);
        using orbisle::testing::Injection;
        server.inject(j.at("method").get<std::string>(), j.at("path").get<std::string>(),
                      j.contains("delay_ms")
                          ? Injection::delay(std::chrono::milliseconds(j.at("delay_ms").get<int>()))
                          : Injection::respond(j.value("status", 500), j.value("body", std::string("{}"))),
                      j.value("times", -1));
        answer(res, Json::object());
    });
    control.Post("/clear", [&](const httplib::Request&, httplib::Response& res) {
        server.clear_injections();
        answer(res, Json::object());
    });
    control.Post("/media", [&](const httplib::Request& req, httplib::Response& res) {
        const Json j = Json::parse(req.body);
        const auto id = server.add_media({.filename = j.at("filename").get<std::string>(),
                                          .mime_type = j.value("mime_type", std::string("image/jpeg")),
                                          .bytes = j.at("bytes").get<std::string>()});
        answer(res, Json{{"id", id}});
    });
    control.Get("/media", [&](const httplib::Request&, httplib::Response& res) {
        Json list = Json::array();
        for (const auto& m : server.all_media())
            list.push_back({{"id", m.id}, {"status", m.status}, {"filename", m.filename}});
        answer(res, list);
    });
    control.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 400;
    });
    const int control_port = control.bind_to_any_port("127.0.0.1");
    std::thread control_thread([&] { control.listen_after_bind(); });

    std::cout << "{\"port\": " << server.port() << ", \"control\": " << control_port << "}" << std::endl;

    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();

    int received = 0;
    sigwait(&signals, &received);
    control.stop();
    control_thread.join();
    return 0;
}
