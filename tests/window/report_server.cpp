// A loopback web server for the window probe: answers every GET with a
// one-pixel PNG and writes each requested path to standard output, one a
// line, so a script can see what the page asked for and what it reported.
//
// Usage: orbisle-test-report-server  (prints "port <n>" first)

#include <httplib.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// A 1x1 transparent PNG.
constexpr unsigned char pixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d,
    0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::mutex output;

} // namespace

int main()
{
    httplib::Server server;
    server.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(output);
            std::string line = request.path;
            if (!request.params.empty()) {
                line += "?";
                for (const auto& [name, value] : request.params)
                    line += name + "=" + value + "&";
                line.pop_back();
            }
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(reinterpret_cast<const char*>(pixel), sizeof pixel, "image/png");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    std::printf("port %d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
