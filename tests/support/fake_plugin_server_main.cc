// fake-plugin-server --user U --password P [--site-name N] [--site-icon-url URL]
//
// Serves the fake plugin on 127.0.0.1, prints one line {"port": N} once it
// listens, and runs until its standard input closes or it gets SIGTERM/SIGINT.

#include "fake_plugin_server.hpp"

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
    std::cout << "{\"port\": " << server.port() << "}" << std::endl;

    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
