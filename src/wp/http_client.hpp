#pragma once

// The shared HTTP client (libcurl). Created once at start-up and safe for
// concurrent use: one easy handle per request, with connections, DNS and
// TLS sessions shared across requests.

#include "app/error.hpp"

#include <memory>
#include <string>

namespace orbisle {

class HttpClient {
public:
    static Result<std::unique_ptr<HttpClient>> create(std::string user_agent);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const std::string& user_agent() const;

    // The request API is added by the plugin client.
    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace orbisle
